// Choosing the driver for a file and holding its listing open.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "driver_set.h"
#include "progress.h"

namespace qrx::host {

struct ChooseOptions {
    bool deep = true;
    std::string driverName;  // empty: any driver; otherwise its file name or its Name
    Progress* progress = nullptr;  // where the listing's percentages show, if anywhere
    // When set, the listing's percentages go here instead; a progress line is
    // one per process, while a server lists several archives at once.
    PercentCallback percent = nullptr;
    // Told the count once a driver has read the file, before the entries
    // are taken: a caller may get ready for them meanwhile.
    std::function<void(int32_t)> counted = nullptr;
};

// An archive listed by one driver; CloseFormat runs when it goes away.
class OpenArchive {
public:
    OpenArchive(const LoadedDriver* driver, std::string path, CurrentDriverInfo info, std::string title,
                Listing listing);
    ~OpenArchive();
    OpenArchive(const OpenArchive&) = delete;
    OpenArchive& operator=(const OpenArchive&) = delete;

    const LoadedDriver& driver() const { return *driver_; }
    const std::string& path() const { return path_; }
    const CurrentDriverInfo& info() const { return info_; }
    const std::vector<ListedEntry>& entries() const { return listing_.entries; }
    const Listing& listing() const { return listing_; }
    std::string format() const { return FromCounted(info_.Format); }
    std::string separator() const { return FromCounted(info_.Separator); }
    // The format's name for people ("Quake PAK"), when the driver gives one.
    const std::string& title() const { return title_; }

private:
    const LoadedDriver* driver_;
    std::string path_;
    CurrentDriverInfo info_;
    std::string title_;
    Listing listing_;
};

struct OpenResult {
    std::unique_ptr<OpenArchive> archive;  // set on success
    int32_t code = kNotThisDriver;         // the most telling refusal otherwise
    std::string message;                   // e.g. "x.rfh: RFH/RFD archive needs its companion file x.rfd"
};

// How much a refusal code tells, higher first: a missing companion says more
// than wrong content, which says more than an unreadable file, which says
// more than "not mine". The reason shown is the most telling one.
int RefusalRank(int32_t code);

const LoadedDriver* FindDriver(const std::vector<std::unique_ptr<LoadedDriver>>& drivers, const std::string& name);

// IsFormat, then ReadFormat on each claiming driver in order; the first
// result of 0 or more wins. The listing is taken whole with GetEntry.
OpenResult Open(const std::vector<std::unique_ptr<LoadedDriver>>& drivers, const std::string& file,
                const ChooseOptions& options);

}  // namespace qrx::host
