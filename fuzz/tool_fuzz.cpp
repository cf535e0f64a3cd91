// libFuzzer entry point for the console tools' readers: the input is written
// to a file and read as a language file or as a look source.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#if defined(QRX_FUZZ_LANGUAGE_FILE)
#include "lib_QLNG.h"
#elif defined(QRX_FUZZ_LOOK_SOURCE)
#include "look_source.h"
#endif

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string folder = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "qrx-fuzz-XXXXXX").string();
        return std::string(::mkdtemp(pattern.data()));
    }();
    const std::string path = folder + "/input";
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    std::ostringstream console;
#if defined(QRX_FUZZ_LANGUAGE_FILE)
    langcompare::LngTab table;
    langcompare::ReadLanguageFile(path, table, console);
#elif defined(QRX_FUZZ_LOOK_SOURCE)
    (void)lookcompiler::ParseLookSource(path, console);
#endif
    return 0;
}
