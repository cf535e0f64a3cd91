// The qrx subcommands, each returning the process exit code.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "driver_set.h"
#include "extract.h"

namespace qrx::host {

constexpr int kExitOk = 0;
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

struct CommonOptions {
    bool json = false;
    bool shallow = false;
    bool quiet = false;
    std::string driver;
    std::string encoding = "WINDOWS-1252";
    Progress* progress = nullptr;  // the run's progress line, owned by main
};

using DriverList = std::vector<std::unique_ptr<LoadedDriver>>;

int RunDrivers(const DriverList& drivers, const CommonOptions& options);
int RunIdentify(const DriverList& drivers, const CommonOptions& options, const std::vector<std::string>& files);
int RunList(const DriverList& drivers, const CommonOptions& options, const std::string& file);
int RunExtract(const DriverList& drivers, const CommonOptions& options, const std::string& file,
               const ExtractOptions& extract);
int RunCat(const DriverList& drivers, const CommonOptions& options, const std::string& file,
           const std::string& entryName);

// Routes std::cout through the checked writes of the commands' own output;
// called before anything is written.
void CheckStandardOutput();

// Flushes and closes standard output, the last thing the program does. If
// any write to it failed, says so once on standard error and turns success
// into failure: a listing cut short by a full disk must not pass for whole.
int FinishStandardOutput(int exitCode);

}  // namespace qrx::host
