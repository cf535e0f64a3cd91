// libFuzzer entry point for one driver linked into the target: every input
// is listed and extracted through the driver's exports.
#include <cstdlib>
#include <filesystem>
#include <string>

#include "harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string folder = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "qrx-fuzz-XXXXXX").string();
        return std::string(::mkdtemp(pattern.data()));
    }();
    static const qrx::fuzz::Exports exports{IsFormat, ReadFormat, GetEntry, ExtractFile, CloseFormat};
    qrx::fuzz::RunOnce(exports, qrx::fuzz::ParseInput({data, size}), folder);
    return 0;
}
