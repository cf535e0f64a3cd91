/*
 * Opens a driver shared library, resolves its exports once into function pointers, and wraps each
 * call so tests pass and receive C++ strings and records. File names go out through Counted and
 * come back through Text. ReadFormat must come first: it starts a listing that GetEntry then steps
 * through, and List joins the two. Progress goes to one process-wide log, because the callback is
 * a plain function with no context argument. When a seed folder is set, ReadFormat also saves its
 * input there.
 */
#include "driver_loader.h"

#include <dlfcn.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>

#include "temp_dir.h"

namespace qrx::test {

namespace fs = std::filesystem;

std::string DriverDir() { return QRX_TEST_DRIVER_DIR; }

std::vector<int>& ProgressLog() {
    // Shared by all Driver objects, so a ReadFormat on one clears what another reported.
    static std::vector<int> log;
    return log;
}

namespace {
void RecordProgress(uint8_t percent) { ProgressLog().push_back(percent); }

constexpr std::size_t kMaxSeedSize = 1 << 20;

// With QRX_SEED_DIR set, every file a test lists becomes a fuzzing seed for
// that driver, in the layout the fuzz harness reads: extension, companion
// extension (a file of the same stem beside it), content, companion.
void RecordSeed(const std::string& driver, const std::string& fileName, uint8_t deep) {
    const char* seedDir = std::getenv("QRX_SEED_DIR");
    if (!seedDir || !*seedDir) return;
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path file(fileName);
    // The seed holds the whole file in memory, so anything above 1 MiB (1 << 20) is skipped, as
    // are folders and missing files.
    if (!fs::is_regular_file(file, ec) || fs::file_size(file, ec) > kMaxSeedSize) return;
    std::string extension = file.extension().string();
    if (!extension.empty()) extension.erase(0, 1);
    std::string companionExtension, companion;
    for (const auto& item : fs::directory_iterator(file.parent_path(), ec)) {
        // The first match wins, and directory order is unspecified, so with several files of the
        // same stem the companion may be any of them. has_extension also keeps the substr(1) below
        // in range.
        if (item.path() != file && item.path().stem() == file.stem() && item.path().has_extension() &&
            item.is_regular_file(ec) && item.file_size(ec) <= kMaxSeedSize) {
            companionExtension = item.path().extension().string().substr(1);
            const auto bytes = ReadFile(item.path().string());
            companion.assign(bytes.begin(), bytes.end());
            break;
        }
    }
    const auto content = ReadFile(fileName);
    // A leading "-" marks a listing made with deep set to 0. For a.rfh beside a.rfd, the seed
    // starts with the lines "rfh" and "rfd".
    std::string seed = (deep ? "" : "-") + extension + "\n" + companionExtension + "\n" +
                       std::string(content.begin(), content.end());
    if (!companionExtension.empty()) seed += "\nQRX-COMPANION\n" + companion;
    const fs::path folder = fs::path(seedDir) / driver;
    fs::create_directories(folder, ec);
    // Naming the file by a hash of its content makes a repeated listing overwrite its own seed
    // instead of adding a copy.
    const std::string name = std::to_string(std::hash<std::string>{}(seed));
    WriteFile((folder / name).string(), seed);
}
}  // namespace

std::string Text(const CountedString& s) { return std::string(reinterpret_cast<const char*>(s.text), s.length); }

// Builds a length byte followed by the text, zero-filled to 256 bytes: "a.gzp" gives 5, the five
// characters, then 250 zeros. The length must fit one byte, hence the limit of 255.
std::vector<uint8_t> Counted(const std::string& text) {
    if (text.size() > 255) throw std::invalid_argument("counted string longer than 255 bytes");
    std::vector<uint8_t> slot(256, 0);
    slot[0] = static_cast<uint8_t>(text.size());
    std::memcpy(slot.data() + 1, text.data(), text.size());
    return slot;
}

Driver::Driver(const std::string& name) {
    // A name without a slash is looked up in DriverDir, so "gzpdriver" becomes
    // DriverDir()/gzpdriver.so.
    const std::string path = name.find('/') != std::string::npos ? name : DriverDir() + "/" + name + ".so";
    stem_ = fs::path(path).stem().string();
    // RTLD_NOW makes unresolved symbols fail here rather than in the middle of a test. RTLD_LOCAL
    // keeps the identically named exports of several loaded drivers apart.
    handle_ = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle_) throw std::runtime_error(std::string("dlopen failed: ") + ::dlerror());
    qrdiVersion_ = reinterpret_cast<QRDIVersionFn>(Symbol("QRDIVersion"));
    numVersion_ = reinterpret_cast<GetNumVersionFn>(Symbol("GetNumVersion"));
    driverInfo_ = reinterpret_cast<GetDriverInfoFn>(Symbol("GetDriverInfo"));
    isFormat_ = reinterpret_cast<IsFormatFn>(Symbol("IsFormat"));
    readFormat_ = reinterpret_cast<ReadFormatFn>(Symbol("ReadFormat"));
    getEntry_ = reinterpret_cast<GetEntryFn>(Symbol("GetEntry"));
    closeFormat_ = reinterpret_cast<CloseFormatFn>(Symbol("CloseFormat"));
    extractFile_ = reinterpret_cast<ExtractFileFn>(Symbol("ExtractFile"));
    currentInfo_ = reinterpret_cast<GetCurrentDriverInfoFn>(Symbol("GetCurrentDriverInfo"));
    errorInfo_ = reinterpret_cast<GetErrorInfoFn>(Symbol("GetErrorInfo"));
}

Driver::~Driver() {
    // The stored function pointers are dead after this.
    if (handle_) ::dlclose(handle_);
}

void* Driver::Symbol(const char* name) const {
    void* symbol = ::dlsym(handle_, name);
    if (!symbol) throw std::runtime_error(std::string("missing export ") + name);
    return symbol;
}

std::unique_ptr<DriverInfo> Driver::GetDriverInfo() const {
    auto info = std::make_unique<DriverInfo>();
    std::memset(info.get(), 0xCC, sizeof(DriverInfo));
    driverInfo_(info.get());
    return info;
}

bool Driver::IsFormat(const std::string& fileName, uint8_t deep) const {
    // The temporary slot lives until the end of the full expression, so the pointer is valid
    // during the call but not after it.
    return isFormat_(Counted(fileName).data(), deep) != 0;
}

int32_t Driver::ReadFormat(const std::string& fileName, uint8_t deep) const {
    ProgressLog().clear();
    // Saved before the driver runs, so an input that crashes it is still kept.
    RecordSeed(stem_, fileName, deep);
    return readFormat_(Counted(fileName).data(), RecordProgress, deep);
}

FormatEntry Driver::GetEntryRecord() const {
    FormatEntry e;
    std::memset(&e, 0xCC, sizeof e);
    getEntry_(&e);
    return e;
}

Entry Driver::GetEntry() const {
    const FormatEntry e = GetEntryRecord();
    return {.name = Text(e.FileName), .offset = e.Offset, .size = e.Size, .dataX = e.DataX, .dataY = e.DataY};
}

// A negative count is a refusal and throws; zero gives an empty list. The format stays open
// afterwards, leaving CloseFormat to the caller.
std::vector<Entry> Driver::List(const std::string& fileName, uint8_t deep) const {
    const int32_t count = ReadFormat(fileName, deep);
    if (count < 0) throw std::runtime_error("ReadFormat refused " + fileName + ": " + std::to_string(count));
    std::vector<Entry> entries;
    for (int32_t i = 0; i < count; ++i) entries.push_back(GetEntry());
    return entries;
}

bool Driver::ExtractFile(const std::string& outFile, const Entry& entry) const {
    // The entry name is cut to 255 bytes because Counted would throw on more; an overlong outFile
    // does throw.
    return extractFile_(Counted(outFile).data(), Counted(entry.name.substr(0, 255)).data(), entry.offset,
                        entry.size, entry.dataX, entry.dataY, 0) != 0;
}

std::string Driver::GetErrorDetail() const {
    CountedString detail;
    std::memset(&detail, 0xCC, sizeof detail);
    // Looked up at call time, not in the constructor, so a driver without this export still loads.
    reinterpret_cast<GetErrorDetailFn>(Symbol("GetErrorDetail"))(&detail.length);
    return Text(detail);
}

std::string Driver::GetFormatTitle() const {
    CountedString title;
    std::memset(&title, 0xCC, sizeof title);
    reinterpret_cast<GetFormatTitleFn>(Symbol("GetFormatTitle"))(&title.length);
    return Text(title);
}

CurrentDriverInfo Driver::GetCurrentDriverInfo() const {
    CurrentDriverInfo info;
    std::memset(&info, 0xCC, sizeof info);
    currentInfo_(&info);
    return info;
}

ErrorInfo Driver::GetErrorInfo() const {
    ErrorInfo info;
    std::memset(&info, 0xCC, sizeof info);
    errorInfo_(&info);
    return info;
}

}  // namespace qrx::test
