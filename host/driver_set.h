// The drivers qrx found: each plug-in loaded with dlopen, its ten exports
// looked up, its identity read once.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "qrx5drv_data.h"

namespace qrx::host {

// What the host keeps of an entry GetEntry handed out: the stored name and
// the four numbers, named as in the driver's record, not the 280-byte record.
// A name has at most 255 bytes, and its count is kept in the byte before it
// in the Listing's names: a record of a large listing is then 32 bytes.
struct ListedEntry {
    // The stored bytes, in the names of the Listing it belongs to.
    std::string_view FileName() const { return {name, static_cast<unsigned char>(name[-1])}; }
    const char* name = nullptr;  // after its count
    int64_t Offset = 0;
    int64_t Size = 0;
    int32_t DataX = 0;
    int32_t DataY = 0;
};

// Every entry of one listing in GetEntry's order. The names are packed in
// blocks that never move, so the entries' views stay valid with the Listing.
struct Listing {
    std::vector<std::unique_ptr<char[]>> names;
    std::vector<ListedEntry> entries;
    // How often an entry's offset is below, or above, the one before it,
    // counted while the entries are taken: what the order by offset needs
    // to know first, with no pass of its own over a large listing.
    std::size_t falling = 0;
    std::size_t rising = 0;
};

struct FormatSlotInfo {
    std::string extensions;
    std::string games;
};

class LoadedDriver {
public:
    // Loads path; nullptr when it is no driver (missing exports, dlopen failure).
    static std::unique_ptr<LoadedDriver> Load(const std::string& path, std::string* why);
    ~LoadedDriver();
    LoadedDriver(const LoadedDriver&) = delete;
    LoadedDriver& operator=(const LoadedDriver&) = delete;

    const std::string& path() const { return path_; }
    const std::string& stem() const { return stem_; }  // file name without ".so"
    const std::string& name() const { return name_; }
    const std::string& author() const { return author_; }
    const std::string& version() const { return version_; }
    const std::string& comment() const { return comment_; }
    int32_t numVersion() const { return numVersion_; }
    uint8_t contractVersion() const { return contractVersion_; }
    const std::vector<FormatSlotInfo>& formats() const { return formats_; }

    bool IsFormat(const std::string& fileName, bool deep) const;
    int32_t ReadFormat(const std::string& fileName, PercentCallback percent, bool deep) const;
    // GetEntry count times, after a ReadFormat that returned count.
    Listing TakeListing(int32_t count) const;
    void CloseFormat() const { closeFormat_(); }
    bool ExtractFile(const std::string& outFile, const std::string& entryName, const ListedEntry& entry) const;
    CurrentDriverInfo GetCurrentDriverInfo() const;
    ErrorInfo GetErrorInfo() const;
    // Why the last ReadFormat refused or ExtractFile failed; empty when the driver gave no reason
    // or does not export GetErrorDetail.
    std::string GetErrorDetail() const;
    // The people's name of the format the last ReadFormat listed; empty when
    // the driver gave none or does not export GetFormatTitle.
    std::string GetFormatTitle() const;

private:
    LoadedDriver() = default;
    // Load with a description record the caller gives, all zero bytes.
    static std::unique_ptr<LoadedDriver> Load(const std::string& path, std::string* why, DriverInfo* info);
    friend std::vector<std::unique_ptr<LoadedDriver>> DiscoverDrivers(const std::vector<std::string>& extraFolders);

    void* handle_ = nullptr;
    std::string path_, stem_, name_, author_, version_, comment_;
    int32_t numVersion_ = 0;
    uint8_t contractVersion_ = 0;
    std::vector<FormatSlotInfo> formats_;

    IsFormatFn isFormat_ = nullptr;
    ReadFormatFn readFormat_ = nullptr;
    GetEntryFn getEntry_ = nullptr;
    CloseFormatFn closeFormat_ = nullptr;
    ExtractFileFn extractFile_ = nullptr;
    GetCurrentDriverInfoFn currentInfo_ = nullptr;
    GetErrorInfoFn errorInfo_ = nullptr;
    GetErrorDetailFn errorDetail_ = nullptr;  // optional
    GetFormatTitleFn formatTitle_ = nullptr;  // optional
};

// A host text as a counted string; false when it does not fit in 255 bytes.
bool ToCounted(const std::string& text, CountedString& out);
std::string FromCounted(const CountedString& s);

// Drivers from <exe folder>/data/drivers, then each extra folder in order;
// the first plug-in of a given file name wins. The default driver comes last.
std::vector<std::unique_ptr<LoadedDriver>> DiscoverDrivers(const std::vector<std::string>& extraFolders);

std::string ExecutableFolder();

}  // namespace qrx::host
