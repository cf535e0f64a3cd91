// The qrx subcommands, each returning the process exit code.
#pragma once

#include <memory>
#include <functional>
#include <string>
#include <vector>

#include "convert_entry.h"
#include "driver_set.h"
#include "extract.h"
#include "rows.h"

namespace qrx::host {

constexpr int kExitOk = 0;
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

struct CommonOptions {
    bool json = false;
    bool shallow = false;
    bool quiet = false;
    std::string driver;
    bool recursive = false;  // identify -r: the files below each folder
    bool longList = false;  // list -l: offsets and the driver's fields
    Order order = Order::Archive;
    std::string encoding = "WINDOWS-1252";
    Progress* progress = nullptr;  // the run's progress line, owned by main
    ConvertSettings convert;       // extract and cat --convert
    std::function<void(int32_t)> counted = nullptr;  // see ChooseOptions
};

using DriverList = std::vector<std::unique_ptr<LoadedDriver>>;

int RunDrivers(const DriverList& drivers, const CommonOptions& options);
int RunIdentify(const DriverList& drivers, const CommonOptions& options, const std::vector<std::string>& files);
int RunList(const DriverList& drivers, const CommonOptions& options, const std::string& file,
            const Selection& selection);
int RunExtract(const DriverList& drivers, const CommonOptions& options, const std::string& file,
               const ExtractOptions& extract);
// Makes every selected entry in a private temporary file, checks it and
// deletes it; exit 0 when all pass.
int RunTest(const DriverList& drivers, const CommonOptions& options, const std::string& file,
            const Selection& selection);

// One entry named by its name, its path as extract writes it or a pattern
// that matches it alone; or the entries of selection.indexes in turn.
int RunCat(const DriverList& drivers, const CommonOptions& options, const std::string& file,
           const std::string& entryName, const Selection& selection);

// "3 entries", "1 entry".
std::string CountText(std::size_t n, const char* one, const char* many);
// "13 bytes", "1 byte", "19.6 KiB", "2.0 MiB".
std::string SizeText(uint64_t bytes);

// Removes the copy of standard input that "-" made, if any; the program
// ends without running destructors, so main calls this first.
void RemoveStdinCopy();

// Routes std::cout through the checked writes of the commands' own output;
// called before anything is written.
void CheckStandardOutput();

// Flushes and closes standard output, the last thing the program does. If
// any write to it failed, says so once on standard error and turns success
// into failure: a listing cut short by a full disk must not pass for whole.
int FinishStandardOutput(int exitCode);

}  // namespace qrx::host
