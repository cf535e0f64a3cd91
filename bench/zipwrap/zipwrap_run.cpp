// The ZIP driver driven straight, without the qrx host: lists an archive or
// extracts every entry into a folder, so the benchmark can tell the driver's
// own cost apart from the host's.
//   zipwrap_run list ARCHIVE
//   zipwrap_run extract ARCHIVE FOLDER
#include <dlfcn.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <unordered_set>
#include <vector>

#include "qrx5drv_data.h"
#include "paths.h"

namespace {

// Builds a 256-byte slot holding a length byte followed by the text, so "a.zip" becomes 5 and its
// five characters. The length byte cannot exceed 255, so longer text is cut there; the rest of the
// slot stays zero.
std::vector<uint8_t> Counted(const std::string& text) {
    std::vector<uint8_t> slot(256, 0);
    slot[0] = static_cast<uint8_t>(std::min<std::size_t>(text.size(), 255));
    std::memcpy(slot.data() + 1, text.data(), slot[0]);
    return slot;
}

// Fn appears just in the return type and cannot be deduced, so each call names it.
template <typename Fn>
Fn Find(void* driver, const char* name) {
    return reinterpret_cast<Fn>(::dlsym(driver, name));
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (!((mode == "list" && argc == 3) || (mode == "extract" && argc == 4))) {
        std::fprintf(stderr, "usage: %s list ARCHIVE | extract ARCHIVE FOLDER\n", argv[0]);
        return 2;
    }
    // RTLD_NOW resolves the driver's symbols at once, so an unresolved one is reported here rather
    // than in the middle of a run.
    void* driver = ::dlopen(QRX_BENCH_DRIVER_DIR "/zipwrap.so", RTLD_NOW | RTLD_LOCAL);
    if (!driver) {
        std::fprintf(stderr, "%s\n", ::dlerror());
        return 1;
    }
    auto readFormat = Find<ReadFormatFn>(driver, "ReadFormat");
    auto getEntry = Find<GetEntryFn>(driver, "GetEntry");
    auto extractFile = Find<ExtractFileFn>(driver, "ExtractFile");
    auto closeFormat = Find<CloseFormatFn>(driver, "CloseFormat");
    // The temporary slot lives until the call returns.
    const int32_t count = readFormat(Counted(argv[2]).data(), nullptr, 1);
    if (count < 0) {
        std::fprintf(stderr, "refused: %d\n", count);
        return 1;
    }
    int failed = 0;
    std::unordered_set<std::string> folders;
    for (int32_t i = 0; i < count; ++i) {
        FormatEntry e;
        // Runs for refused names too, because each call moves on to the next entry.
        getEntry(&e);
        const std::string name(reinterpret_cast<const char*>(e.FileName.text), e.FileName.length);
        if (mode == "list") {
            std::printf("%12lld  %s\n", static_cast<long long>(e.Size), name.c_str());
            continue;
        }
        // The name comes from the archive and could lead out of the target folder. Such an entry
        // counts as failed, and the rest are still extracted.
        if (!qrx::IsContainedRelativeName(name)) {
            ++failed;
            continue;
        }
        const std::string outFile = std::string(argv[3]) + "/" + name;
        const std::string folder = qrx::FolderOf(outFile);
        // insert reports true just for a new folder, so create_directories runs once per folder,
        // not once per file.
        if (folders.insert(folder).second) std::filesystem::create_directories(folder);
        if (!extractFile(Counted(outFile).data(), reinterpret_cast<const uint8_t*>(&e.FileName), e.Offset, e.Size, e.DataX, e.DataY, 0)) {
            ++failed;
        }
    }
    closeFormat();
    ::dlclose(driver);
    return failed == 0 ? 0 : 1;
}
