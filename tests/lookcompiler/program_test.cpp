/*
 * Tests the command line of the look compiler: its banner, options, exit codes and the folders
 * that relative paths start from. One call goes to RunLookCompiler in this process; the others
 * start the built program through RunCommand, with a temporary directory as current folder. Each
 * of those runs is judged by its exit code and, where it matters, by its output and the files it
 * leaves.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "lookcompiler_program.h"
#include "run_command.h"
#include "temp_dir.h"

namespace qrx::test {
namespace {

// Joined by the compiler from adjacent literals, so QRX_TEST_BIN_DIR must be defined as a quoted
// string.
const std::string kProgram = QRX_TEST_BIN_DIR "/lookcompiler";
const std::string kBanner =
    "Morvane - QRX5 LOOK Compiler           Version: 1.0.1 Beta\n"
    "Part of the Quarrox data-file tools\n"
    "\n";

TEST(LookProgram, UsageWithoutArguments) {
    std::ostringstream out;
    // The argument list leaves out the program's name, so an empty one means no arguments. Showing
    // the usage text counts as success.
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
    // The built program must print exactly what the function wrote to its stream, so its main may
    // add nothing of its own.
    EXPECT_EQ(run.out, out.str());
}

TEST(LookProgram, RelativePathsFromTheCurrentFolderAndExitCodes) {
    TempDir dir;
    WriteFile(dir / "pic.bmp", std::string(3, 'p'));
    // The body is left open at the end of the file, which the compiler accepts.
    WriteFile(dir / "skin.look", std::string("{LOOK}\n{HEADER}\nOUTFILE=skin.qxl\n{/HEADER}\n{BODY}\nP=pic.bmp\n"));
    WriteFile(dir / "bad.look", std::string("NAME=x\n"));
    // Unknown options are reported in the order given and do not stop the compile.
    auto run = RunCommand(kProgram, {"skin.look", "-v", "--fast"}, dir.path().string());
    EXPECT_EQ(run.exitCode, 0);
    // Just the start is compared, because the closing line of a compile holds the time it took.
    EXPECT_TRUE(run.out.starts_with(kBanner +
                                    " Parsing parameters...\n"
                                    "  - Unknown parameter: -v\n"
                                    "  - Unknown parameter: --fast\n"
                                    " Compiling from skin.look...\n"
                                    " - Reading file..... OK [6 lines - 6 used]\n"
                                    " - Writing file..... skin.qxl\n"))
        << run.out;
    // 20 bytes are the fixed header (16) plus the length bytes of four empty header texts; then
    // come key and size of the one bitmap (4 + 4) and its 3 data bytes.
    EXPECT_EQ(std::filesystem::file_size(dir / "skin.qxl"), 20u + 8 + 3);

    run = RunCommand(kProgram, {"bad.look"}, dir.path().string());
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.out.ends_with("Error line 1\n    Info: Not a LSF file\n   State: IsLSF=0 IsHeader=0 IsBody=0\n"));
    EXPECT_EQ(RunCommand(kProgram, {"none.look"}, dir.path().string()).exitCode, 1);
}

// OUTFILE is taken in the source's folder; --output (anywhere on the line)
// puts the file where the user says, relative to the current folder.
TEST(LookProgram, OutfileBesideTheSourceAndTheOutputOption) {
    TempDir dir;
    std::filesystem::create_directory(dir / "looks");
    WriteFile(dir / "looks/skin.look", std::string("{LOOK}\n{HEADER}\nNAME=dark\nOUTFILE=skin.qxl\n{/HEADER}\n"));
    auto run = RunCommand(kProgram, {"looks/skin.look"}, dir.path().string());
    EXPECT_EQ(run.exitCode, 0) << run.out;
    // The 4 extra bytes are the characters of "dark".
    EXPECT_EQ(std::filesystem::file_size(dir / "looks/skin.qxl"), 20u + 4);
    EXPECT_FALSE(std::filesystem::exists(dir / "skin.qxl"));

    // The first element spells out its type so that the list's type can be deduced; the second is
    // then converted to it. Between them they cover both spellings of the option, after and before
    // the source.
    for (const auto& args : {std::vector<std::string>{"looks/skin.look", "--output", "mine.qxl", "-v"},
                             {"--output=mine.qxl", "looks/skin.look", "-v"}}) {
        run = RunCommand(kProgram, args, dir.path().string());
        EXPECT_EQ(run.exitCode, 0) << run.out;
        EXPECT_TRUE(run.out.starts_with(kBanner +
                                        " Parsing parameters...\n"
                                        "  - Output file set to mine.qxl\n"
                                        "  - Unknown parameter: -v\n"
                                        " Compiling from looks/skin.look...\n"
                                        " - Reading file..... OK [5 lines - 5 used]\n"
                                        " - Writing file..... mine.qxl\n"))
            << run.out;
        EXPECT_EQ(std::filesystem::file_size(dir / "mine.qxl"), 20u + 4);
        // Removed so that the next round has to create the file itself and cannot pass on a
        // leftover.
        std::filesystem::remove(dir / "mine.qxl");
    }

    // Taken from the looks folder, ../evil.qxl would land in the folder above. Such an OUTFILE has
    // to end the run with 1 and write nothing there.
    WriteFile(dir / "looks/evil.look", std::string("{LOOK}\n{HEADER}\nOUTFILE=../evil.qxl\n{/HEADER}\n"));
    run = RunCommand(kProgram, {"looks/evil.look"}, dir.path().string());
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_FALSE(std::filesystem::exists(dir / "evil.qxl"));
    run = RunCommand(kProgram, {"looks/evil.look", "--output"}, dir.path().string());
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.out.ends_with("  - Missing file name after --output.. Aborting!\n")) << run.out;
    // An output name alone is not enough: without a source the run fails, unlike a call with no
    // arguments at all.
    EXPECT_EQ(RunCommand(kProgram, {"--output", "x.qxl"}, dir.path().string()).exitCode, 1);
}

// Console output that cannot be written is a failure, said once on standard error.
TEST(LookProgram, StandardOutputThatCannotBeWritten) {
    // /dev/full is a Linux device on which each write fails with "No space left on device".
    if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    TempDir dir;
    WriteFile(dir / "skin.look", std::string("{LOOK}\n{HEADER}\nOUTFILE=skin.qxl\n{/HEADER}\n"));
    // Covers both the usage text, which otherwise exits with 0, and a compile that would succeed.
    for (const auto& args : {std::vector<std::string>{}, {"skin.look"}}) {
        // After -c the shell takes the next argument as $0 and the rest as "$@", so names need no
        // quoting. exec puts the program in the shell's place, and its exit code and standard
        // error reach RunCommand directly.
        std::vector<std::string> shell = {"-c", "exec \"$0\" \"$@\" >/dev/full", kProgram};
        shell.insert(shell.end(), args.begin(), args.end());
        const auto run = RunCommand("/bin/sh", shell, dir.path().string());
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(run.err, "lookcompiler: cannot write to standard output: No space left on device\n");
    }
}

}  // namespace
}  // namespace qrx::test
