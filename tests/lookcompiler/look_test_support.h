// Runs the look compiler in-process on a source written to a temporary folder.
#pragma once

#include <regex>
#include <sstream>
#include <string>

#include "lookcompiler_program.h"
#include "temp_dir.h"

namespace qrx::test {

class LookTest : public ::testing::Test {
protected:
    TempDir dir;
    std::string console;

    // Writes the source as look.src and compiles it; "@/" in it stands for the folder.
    bool Compile(const std::string& source) {
        WriteFile(Source(), Here(source));
        std::ostringstream out;
        const bool ok = lookcompiler::CompileLook(Source(), out);
        console = out.str();
        return ok;
    }

    std::string Source() const { return dir / "look.src"; }

    std::string Here(const std::string& text) const {
        return std::regex_replace(text, std::regex("@/"), dir.path().string() + "/");
    }

    // The console with the elapsed time masked, after checking its form.
    std::string MaskedConsole() const {
        static const std::regex seconds(R"(\[\d+\.\d{3} secs\]\n$)");
        EXPECT_TRUE(std::regex_search(console, seconds)) << console;
        return std::regex_replace(console, seconds, "[<t> secs]\n");
    }
};

}  // namespace qrx::test
