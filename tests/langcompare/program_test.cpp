/*
 * Checks the langcompare command from the outside: its arguments, console text, exit codes and
 * report file. The usage text is checked by calling RunLangCompare in-process with string streams,
 * and again by running the built program, so the two must agree. The other tests go through
 * RunCommand with the temporary folder as working directory, which is why they can pass bare file
 * names. Console text is mostly compared whole, so a changed space or line end fails here.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>

#include "langcompare_program.h"
#include "qlng_fixture.h"
#include "run_command.h"
#include "temp_dir.h"

namespace qrx::test {
namespace {

// The macro must expand to a string literal, since the path is joined to it by literal
// concatenation.
const std::string kProgram = QRX_TEST_BIN_DIR "/langcompare";
const std::string kBanner =
    "Morvane - Language Compare             Version: 3.0.1 Beta\n"
    "Part of the Quarrox data-file tools\n"
    "\n";
const std::string kUsage =
    " This program will compare two Morvane Language files (LNG) and\n"
    " create a detailled report of differences.\n"
    "\n"
    " Usage: langcompare <srcfile1.lng> <srcfile2.lng> [reportfile.txt]\n"
    "\n"
    " Input format: QLNG version 3\n";

class Program : public ::testing::Test {
protected:
    // A fixed locale keeps the report's date separators "/" and ":".
    void SetUp() override { setenv("LC_ALL", "C", 1); }
    TempDir dir;
};

TEST_F(Program, UsageForOneOrFourArguments) {
    // The first element spells out its type because the list's type is deduced from it; the bare
    // braces then convert to it.
    for (const auto& args : {std::vector<std::string>{}, {"a.lng"}, {"a", "b", "c", "d"}}) {
        std::ostringstream out, err;
        EXPECT_EQ(langcompare::RunLangCompare(args, out, err), 0);
        EXPECT_EQ(out.str(), kBanner + kUsage);
        EXPECT_EQ(err.str(), "");
    }
    const auto run = RunCommand(kProgram, {}, dir.path().string());
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.out, kBanner + kUsage);
    // Showing the usage must not leave a default report behind.
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

TEST_F(Program, DefaultReportInTheCurrentFolder) {
    QlngV3 f;
    f.entries = {{"ONE", "1"}};
    WriteFile(dir / "one.lng", BuildQlngV3(f));
    std::filesystem::create_directory(dir / "sub");
    // A source in a subfolder shows that the console and the report name a file without its
    // folder.
    WriteFile(dir / "sub/two.lng", BuildQlngV3(f));
    const auto run = RunCommand(kProgram, {"one.lng", "sub/two.lng"}, dir.path().string());
    EXPECT_EQ(run.exitCode, 0);
    // Both sources hold the same single entry, so one text serves for both loads.
    const std::string load =
        " + Reading header... OK\n + Reading extended header... OK\n"
        " + Loading language data... OK (1 entries)\n + Closing file... OK\n";
    EXPECT_EQ(run.out, kBanner +
                           " Parsing parameters...\n"
                           "  - Report file set to default (report.txt)\n"
                           " Loading one.lng...\n" + load + " Loading two.lng...\n" + load +
                           " Creating report file... \n"
                           " + Comparing infos... OK\n"
                           " + Comparing entries... OK\n"
                           " + Comparing values... OK\n"
                           " + Closing file... OK\n"
                           " Finished!\n");
    const std::string report = ReadText(dir / "report.txt");
    EXPECT_NE(report.find("Language file 2: two.lng (1 entries)\r\n"), std::string::npos);
    EXPECT_TRUE(report.ends_with("Found 0 difference(s)\r\n"));
}

TEST_F(Program, ExitCodes) {
    QlngV3 good;
    WriteFile(dir / "good.lng", BuildQlngV3(good));
    WriteFile(dir / "bad.lng", std::string("not a language file"));
    const struct {
        std::vector<std::string> args;
        int exitCode;
        std::string outEnd;
    } cases[] = {
        {{"good.lng", "good.lng", "out.txt"}, 0, "  - Report file set to out.txt\n"},
        {{"missing.lng", "good.lng", "out.txt"}, 1, " Loading missing.lng...\n - File not found!\n"},
        {{"good.lng", "bad.lng", "out.txt"}, 1, " - This is not a valid Morvane Language file.\n"},
        {{"good.lng", "good.lng", "no/dir/out.txt"}, 1, " Creating report file... \n"},
    };
    for (const auto& c : cases) {
        const auto run = RunCommand(kProgram, c.args, dir.path().string());
        EXPECT_EQ(run.exitCode, c.exitCode) << c.args[0] << " " << c.args[2];
        if (c.exitCode == 0) {
            EXPECT_NE(run.out.find(c.outEnd), std::string::npos) << run.out;
            EXPECT_TRUE(std::filesystem::exists(dir / "out.txt"));
        } else {
            // bad.lng is opened before it is refused, so a closing line follows the message; the
            // other failures end with the message itself.
            const std::string closing = c.args[1] == "bad.lng" ? " + Closing file... OK\n" : "";
            EXPECT_TRUE(run.out.ends_with(c.outEnd + closing)) << run.out;
        }
    }
    // The first case left this file behind. It has to go before the next run can show that a
    // refused source creates no report.
    std::filesystem::remove(dir / "out.txt");
    EXPECT_EQ(RunCommand(kProgram, {"good.lng", "bad.lng", "out.txt"}, dir.path().string()).exitCode, 1);
    EXPECT_FALSE(std::filesystem::exists(dir / "out.txt"));
}

// Console output that cannot be written is a failure, said once on standard error.
TEST_F(Program, StandardOutputThatCannotBeWritten) {
    if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    QlngV3 good;
    WriteFile(dir / "good.lng", BuildQlngV3(good));
    // Covers the usage text, which otherwise exits with 0, and a full comparison.
    for (const auto& args : {std::vector<std::string>{}, {"good.lng", "good.lng", "out.txt"}}) {
        // For sh -c, the word after the script becomes $0 and the rest "$@", so file names need no
        // quoting. With exec the program takes the shell's place and its own exit code comes back.
        std::vector<std::string> shell = {"-c", "exec \"$0\" \"$@\" >/dev/full", kProgram};
        shell.insert(shell.end(), args.begin(), args.end());
        const auto run = RunCommand("/bin/sh", shell, dir.path().string());
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(run.err, "langcompare: cannot write to standard output: No space left on device\n");
    }
}

}  // namespace
}  // namespace qrx::test
