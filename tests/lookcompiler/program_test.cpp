#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "lookcompiler_program.h"
#include "run_command.h"
#include "temp_dir.h"

namespace qrx::test {
namespace {

const std::string kProgram = QRX_TEST_BIN_DIR "/lookcompiler";
const std::string kBanner =
    "Morvane - QRX5 LOOK Compiler           Version: 1.0.1 Beta\n"
    "Part of the Quarrox data-file tools\n"
    "\n";

TEST(LookProgram, UsageWithoutArguments) {
    std::ostringstream out;
    EXPECT_EQ(lookcompiler::RunLookCompiler({}, out), 0);
    EXPECT_EQ(out.str(), kBanner +
                             " This program will compile a Quarrox LOOK source file (plus BMP files)\n"
                             " to a QRX5 compiled LOOK file (QXLK).\n"
                             "\n"
                             " Usage: lookcompiler <sourcefile.look> [options]\n"
                             "\n"
                             " Output format: QLOOK version 1\n"
                             "\n"
                             " Options:  None\n");
    const auto run = RunCommand(kProgram, {});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.out, out.str());
}

TEST(LookProgram, RelativePathsFromTheCurrentFolderAndExitCodes) {
    TempDir dir;
    WriteFile(dir / "pic.bmp", std::string(3, 'p'));
    WriteFile(dir / "skin.look", std::string("{LOOK}\n{HEADER}\nOUTFILE=skin.qxl\n{/HEADER}\n{BODY}\nP=pic.bmp\n"));
    WriteFile(dir / "bad.look", std::string("NAME=x\n"));
    auto run = RunCommand(kProgram, {"skin.look", "-v", "--fast"}, dir.path().string());
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_TRUE(run.out.starts_with(kBanner +
                                    " Parsing parameters...\n"
                                    "  - Unknown parameter: -v\n"
                                    "  - Unknown parameter: --fast\n"
                                    " Compiling from skin.look...\n"
                                    " - Reading file..... OK [6 lines - 6 used]\n"
                                    " - Writing file..... skin.qxl\n"))
        << run.out;
    EXPECT_EQ(std::filesystem::file_size(dir / "skin.qxl"), 20u + 8 + 3);

    run = RunCommand(kProgram, {"bad.look"}, dir.path().string());
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.out.ends_with("Error line 1\n    Info: Not a LSF file\n   State: IsLSF=0 IsHeader=0 IsBody=0\n"));
    EXPECT_EQ(RunCommand(kProgram, {"none.look"}, dir.path().string()).exitCode, 1);
}

}  // namespace
}  // namespace qrx::test
