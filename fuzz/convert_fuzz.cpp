// libFuzzer entry point for the converters: every row of the conversion
// table and the palette-file parser, with fuzzed data X/Y and companions.
#include <cstdlib>
#include <filesystem>
#include <string>

#include "convert_harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string folder = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "qrx-fuzz-XXXXXX").string();
        return std::string(::mkdtemp(pattern.data()));
    }();
    qrx::fuzz::RunConvertOnce(qrx::fuzz::ParseConvertCase({data, size}), folder);
    return 0;
}
