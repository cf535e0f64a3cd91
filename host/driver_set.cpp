/*
 * Turns plug-in files into usable driver objects and wraps their C calls in standard C++ types.
 * DiscoverDrivers gathers paths folder by folder and has Load open each candidate, check its
 * exports and copy out its identity through a zeroed record. From then on the calls go through
 * function pointers held by the LoadedDriver, valid while its library stays open. Texts cross that
 * border as counted strings, converted by ToCounted and FromCounted. A listing needs its calls in
 * order: ReadFormat gives the count, then TakeListing fetches that many entries.
 */
#include "driver_set.h"

#include <dirent.h>
#include <dlfcn.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <set>

#include "prefault.h"
#include "short_copy.h"

namespace qrx::host {

namespace {
// Compared with the stem, so without the suffix; DiscoverDrivers moves the driver of this name to
// the end.
constexpr std::string_view kDefaultDriverStem = "multiformat";
constexpr std::string_view kPluginSuffix = ".so";
}  // namespace

// The record is cleared before the size check, so a refused text leaves an empty string behind,
// not a cut one. The check also keeps the count within its one byte.
bool ToCounted(const std::string& text, CountedString& out) {
    std::memset(&out, 0, sizeof out);
    if (text.size() > sizeof out.text) return false;
    out.length = static_cast<uint8_t>(text.size());
    std::memcpy(out.text, text.data(), text.size());
    return true;
}

std::string FromCounted(const CountedString& s) { return std::string(reinterpret_cast<const char*>(s.text), s.length); }

namespace {
// Description records, each all zero bytes. The record is large (its format
// table) and a driver fills little of it: fresh anonymous pages are zero
// already and only the pages a driver writes are ever touched, where a heap
// block would be cleared whole (calloc cannot tell a reused block from fresh
// memory). One mapping serves every driver of a discovery.
class ZeroRecords {
public:
    // At least one record is asked for, since mmap refuses a length of zero and a discovery may
    // find no candidates.
    explicit ZeroRecords(std::size_t count) : size_(std::max<std::size_t>(count, 1) * sizeof(DriverInfo)) {
        void* pages = ::mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        // mmap reports failure as MAP_FAILED, which is not null; records_ then stays null, at()
        // hands that on, and Load turns it into an error.
        if (pages != MAP_FAILED) records_ = static_cast<DriverInfo*>(pages);
    }
    ~ZeroRecords() {
        if (records_) ::munmap(records_, size_);
    }
    // A copy would unmap the same pages a second time.
    ZeroRecords(const ZeroRecords&) = delete;
    ZeroRecords& operator=(const ZeroRecords&) = delete;
    // Record i of count; nullptr when there is no memory.
    DriverInfo* at(std::size_t i) const { return records_ ? records_ + i : nullptr; }

private:
    std::size_t size_;
    DriverInfo* records_ = nullptr;
};
}  // namespace

// The record lives only for this call. That is enough, because Load copies its texts into strings
// of its own.
std::unique_ptr<LoadedDriver> LoadedDriver::Load(const std::string& path, std::string* why) {
    const ZeroRecords record(1);
    return Load(path, why, record.at(0));
}

// Checks the exports before it calls into the plug-in, so a library that is no driver is turned
// away without one of its functions being run. The caller may pass a null why when it does not
// need the reason.
std::unique_ptr<LoadedDriver> LoadedDriver::Load(const std::string& path, std::string* why, DriverInfo* info) {
    if (!info) {
        if (why) *why = "no memory for the driver's description";
        return nullptr;
    }
    // Lazily bound: resolving every symbol of every driver up front was most
    // of a small run, and plug-ins are linked with no undefined symbols.
    void* handle = ::dlopen(path.c_str(), RTLD_LAZY | RTLD_LOCAL);
    if (!handle) {
        if (why) *why = ::dlerror();
        return nullptr;
    }
    // The constructor is private, out of make_unique's reach. The handle is stored at once, so
    // that each early return below closes the library through the destructor.
    std::unique_ptr<LoadedDriver> d(new LoadedDriver());
    d->handle_ = handle;
    d->path_ = path;
    // Without a slash, npos + 1 wraps to 0 and the whole path is the base. "/a/zip.so" gives the
    // base "zip.so" and the stem "zip".
    std::string base = path.substr(path.find_last_of('/') + 1);
    d->stem_ = base.size() > kPluginSuffix.size() ? base.substr(0, base.size() - kPluginSuffix.size()) : base;

    auto find = [&](const char* symbol) { return ::dlsym(handle, symbol); };
    constexpr const char* kNoDriver = "does not export the ten driver functions";
    auto qrdi = reinterpret_cast<QRDIVersionFn>(find("QRDIVersion"));
    if (!qrdi) {  // no driver at all (such as the UnZip library beside them): spare the other lookups
        if (why) *why = kNoDriver;
        return nullptr;
    }
    auto numVersion = reinterpret_cast<GetNumVersionFn>(find("GetNumVersion"));
    auto driverInfo = reinterpret_cast<GetDriverInfoFn>(find("GetDriverInfo"));
    d->isFormat_ = reinterpret_cast<IsFormatFn>(find("IsFormat"));
    d->readFormat_ = reinterpret_cast<ReadFormatFn>(find("ReadFormat"));
    d->getEntry_ = reinterpret_cast<GetEntryFn>(find("GetEntry"));
    d->closeFormat_ = reinterpret_cast<CloseFormatFn>(find("CloseFormat"));
    d->extractFile_ = reinterpret_cast<ExtractFileFn>(find("ExtractFile"));
    d->currentInfo_ = reinterpret_cast<GetCurrentDriverInfoFn>(find("GetCurrentDriverInfo"));
    d->errorInfo_ = reinterpret_cast<GetErrorInfoFn>(find("GetErrorInfo"));
    if (!numVersion || !driverInfo || !d->isFormat_ || !d->readFormat_ || !d->getEntry_ ||
        !d->closeFormat_ || !d->extractFile_ || !d->currentInfo_ || !d->errorInfo_) {
        if (why) *why = kNoDriver;
        return nullptr;
    }
    // These two may be null without failing the load; their wrappers then return an empty text.
    d->errorDetail_ = reinterpret_cast<GetErrorDetailFn>(find("GetErrorDetail"));
    d->formatTitle_ = reinterpret_cast<GetFormatTitleFn>(find("GetFormatTitle"));
    d->contractVersion_ = qrdi();
    d->numVersion_ = numVersion();
    // The record must come in zeroed: a field the driver leaves alone then reads as an empty text
    // or as no formats.
    driverInfo(info);
    d->name_ = FromCounted(info->Name);
    d->author_ = FromCounted(info->Author);
    d->version_ = FromCounted(info->Version);
    d->comment_ = FromCounted(info->Comment);
    for (int i = 0; i < info->NumFormats; ++i) {
        d->formats_.push_back({FromCounted(info->Formats[i].Extensions), FromCounted(info->Formats[i].Games)});
    }
    return d;
}

LoadedDriver::~LoadedDriver() {
    if (handle_) ::dlclose(handle_);
}

// A name too long for a counted string is answered with "no" without asking the driver. The driver
// gets the address of the count byte, with the text behind it.
bool LoadedDriver::IsFormat(const std::string& fileName, bool deep) const {
    CountedString name;
    if (!ToCounted(fileName, name)) return false;
    return isFormat_(&name.length, deep ? 1 : 0) != 0;
}

int32_t LoadedDriver::ReadFormat(const std::string& fileName, PercentCallback percent, bool deep) const {
    CountedString name;
    if (!ToCounted(fileName, name)) return kCannotOpen;
    return readFormat_(&name.length, percent, deep ? 1 : 0);
}

// Packs each name as a count byte followed by its text, so "a.txt" takes 6 bytes of a block. The
// entries point into these blocks, which stay put when the vector of blocks grows.
Listing LoadedDriver::TakeListing(int32_t count) const {
    constexpr std::size_t kNameBlock = 64 * 1024;  // many names each: a name has at most 255 bytes
    Listing listing;
    // A negative count would become a huge size in the reserve below.
    if (count <= 0) return listing;
    listing.entries.reserve(static_cast<std::size_t>(count));
    Prefault(listing.entries.data(), listing.entries.capacity() * sizeof(ListedEntry));
    char* next = nullptr;
    std::size_t left = 0;
    // One record serves every call: only the fields read below are reset
    // (a driver writes them all), not the whole 280 bytes.
    FormatEntry record;
    for (int32_t i = 0; i < count; ++i) {
        record.FileName.length = 0;
        record.Offset = record.Size = 0;
        record.DataX = record.DataY = 0;
        getEntry_(&record);
        const std::size_t n = record.FileName.length;
        // With left at 0 the first entry opens the first block. Later, a name that does not fit
        // whole starts a new one and the old block's tail stays unused; 256 bytes at most always
        // fit a fresh block.
        if (n + 1 > left) {
            listing.names.push_back(std::make_unique_for_overwrite<char[]>(kNameBlock));
            next = listing.names.back().get();
            left = kNameBlock;
        }
        *next = static_cast<char>(n);
        CopyShort(next + 1, record.FileName.text, n);
        // Compared before the push, while back() is still the previous entry. Offsets 0, 100, 50,
        // 50 give one rise and one fall; equal neighbours count as neither.
        if (i > 0) {
            listing.falling += record.Offset < listing.entries.back().Offset;
            listing.rising += record.Offset > listing.entries.back().Offset;
        }
        listing.entries.push_back({next + 1, record.Offset, record.Size, record.DataX, record.DataY});
        next += n + 1;
        left -= n + 1;
    }
    return listing;
}

bool LoadedDriver::ExtractFile(const std::string& outFile, const std::string& entryName,
                               const ListedEntry& entry) const {
    CountedString out, name;
    if (!ToCounted(outFile, out)) return false;
    // The entry name is cut to what fits, so this conversion cannot fail. The output path is
    // refused instead, as a cut path would name another file.
    ToCounted(entryName.substr(0, sizeof name.text), name);
    return extractFile_(&out.length, &name.length, entry.Offset, entry.Size, entry.DataX, entry.DataY, 0) != 0;
}

CurrentDriverInfo LoadedDriver::GetCurrentDriverInfo() const {
    // Zeroed first, so what the driver does not fill in reads as zero.
    CurrentDriverInfo info;
    std::memset(&info, 0, sizeof info);
    currentInfo_(&info);
    return info;
}

ErrorInfo LoadedDriver::GetErrorInfo() const {
    ErrorInfo info;
    std::memset(&info, 0, sizeof info);
    errorInfo_(&info);
    return info;
}

std::string LoadedDriver::GetErrorDetail() const {
    if (!errorDetail_) return {};
    CountedString detail;
    // An empty text is the answer when the driver writes nothing here.
    std::memset(&detail, 0, sizeof detail);
    errorDetail_(&detail.length);
    return FromCounted(detail);
}

std::string LoadedDriver::GetFormatTitle() const {
    if (!formatTitle_) return {};
    CountedString title;
    std::memset(&title, 0, sizeof title);
    formatTitle_(&title.length);
    return FromCounted(title);
}

std::string ExecutableFolder() {
    std::string path(4096, '\0');
    const ssize_t n = ::readlink("/proc/self/exe", path.data(), path.size() - 1);
    if (n <= 0) return ".";
    // readlink adds no terminator; its result is the length of the path.
    path.resize(static_cast<std::size_t>(n));
    const auto slash = path.find_last_of('/');
    // "/opt/qrx/bin" gives "/opt/qrx". A program directly in the root gives an empty text, to
    // which "/data/drivers" can still be appended.
    return slash == std::string::npos ? "." : path.substr(0, slash);
}

namespace {
std::vector<std::string> PluginsIn(const std::string& folder) {
    std::vector<std::string> found;
    std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.c_str()), ::closedir);
    // A folder that cannot be opened counts as one without plug-ins.
    if (!dir) return found;
    while (dirent* item = ::readdir(dir.get())) {
        const std::string name = item->d_name;
        // The strict comparison leaves out a file named just ".so".
        if (name.size() > kPluginSuffix.size() && name.ends_with(kPluginSuffix)) found.push_back(folder + "/" + name);
    }
    // readdir promises no order; sorting makes the order of drivers the same from run to run.
    std::sort(found.begin(), found.end());
    return found;
}
}  // namespace

std::vector<std::unique_ptr<LoadedDriver>> DiscoverDrivers(const std::vector<std::string>& extraFolders) {
    std::vector<std::string> folders{ExecutableFolder() + "/data/drivers"};
    folders.insert(folders.end(), extraFolders.begin(), extraFolders.end());
    std::vector<std::string> candidates;
    for (const auto& folder : folders) {
        for (auto& path : PluginsIn(folder)) candidates.push_back(std::move(path));
    }
    // One record per candidate, by index, so no driver sees what another wrote, even one that was
    // rejected. They can go at the end of the discovery, as the drivers keep copies.
    const ZeroRecords records(candidates.size());
    std::vector<std::unique_ptr<LoadedDriver>> drivers;
    std::set<std::string> stems;
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        const std::string& path = candidates[i];
        std::string base = path.substr(path.find_last_of('/') + 1);
        if (stems.count(base)) continue;
        auto driver = LoadedDriver::Load(path, nullptr, records.at(i));
        if (!driver) continue;  // e.g. the UnZip library beside the drivers
        // Noted only after a successful load: a broken "zip.so" in the first folder does not keep
        // out a working "zip.so" from a later one.
        stems.insert(base);
        drivers.push_back(std::move(driver));
    }
    // Specific drivers first; the default driver, which claims many extensions, last.
    std::stable_partition(drivers.begin(), drivers.end(),
                          [](const auto& d) { return d->stem() != kDefaultDriverStem; });
    return drivers;
}

}  // namespace qrx::host
