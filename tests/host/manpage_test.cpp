// The manual page says what --help says: every command and every option.
#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>

#include "run_command.h"

namespace qrx::test {
namespace {

// Collects the command names from the top-level help, then the option names from each command's
// own help, and searches the rendered manual page for them. The check runs one way: a name the
// page has but the help lacks goes unnoticed. A failed help run is recorded, yet its output is
// still returned and parsed.
std::string Help(const std::vector<std::string>& args) {
    const auto r = RunCommand(std::string(QRX_TEST_BIN_DIR) + "/qrx", args);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return r.out;
}

TEST(ManualPage, NamesEveryCommandAndOptionOfTheHelp) {
    if (std::string(QRX_TEST_MANPAGE).empty()) GTEST_SKIP() << "built without scdoc: no manual page";
    // Exit code 77 marks a missing man, to tell it from a page that fails to render. The great
    // width avoids wrapping inside "qrx command", and ASCII output keeps hyphens searchable.
    const auto man = RunCommand("/bin/sh", {"-c", "command -v man >/dev/null || exit 77; "
                                                  "LC_ALL=C MANWIDTH=1000 man -E ascii -l '" QRX_TEST_MANPAGE "'"});
    if (man.exitCode == 77) GTEST_SKIP() << "no man on this machine";
    ASSERT_EQ(man.exitCode, 0) << man.err;
    ASSERT_NE(man.out.find("NAME"), std::string::npos) << man.out;

    // The commands are the lines of the Subcommands section of --help.
    const std::string top = Help({"--help"});
    std::set<std::string> commands;
    const auto section = top.find("Subcommands:");
    ASSERT_NE(section, std::string::npos) << top;
    const std::regex commandLine(R"(\n  ([a-z]+) )");
    for (std::sregex_iterator it(top.begin() + static_cast<long>(section), top.end(), commandLine), end; it != end;
         ++it) {
        commands.insert((*it)[1]);
    }
    EXPECT_GE(commands.size(), 7u) << top;

    std::set<std::string> options;
    const std::regex optionWord(R"((?:^|[ ,])(--?[a-zA-Z][a-z-]*))");
    for (const std::string& command : std::set<std::string>(commands)) {
        const std::string help = Help({command, "--help"});
        const auto start = help.find("Options:");
        ASSERT_NE(start, std::string::npos) << command;
        std::string::size_type pos = start;
        while ((pos = help.find('\n', pos)) != std::string::npos) {
            // After a final newline pos equals help.size(), where compare still works and finds no
            // match.
            ++pos;
            // An option line: two spaces, then the option's names, then its text.
            if (help.compare(pos, 3, "  -") != 0) continue;
            // Names end at the first space after the indent: "  -o,--output FILE" gives "
            // -o,--output", hence two options.
            const std::string names = help.substr(pos, help.find_first_of(" ", pos + 2) - pos);
            for (std::sregex_iterator it(names.begin(), names.end(), optionWord), end; it != end; ++it) {
                options.insert((*it)[1]);
            }
        }
        EXPECT_NE(man.out.find("qrx " + command), std::string::npos) << "command " << command;
    }
    // The loop reads only the commands' help, so the program's own options are added here.
    for (const char* option : {"--help", "--version", "--drivers"}) options.insert(option);
    EXPECT_GE(options.size(), 20u);
    for (const std::string& option : options) {
        // No lowercase letter or hyphen may adjoin, so --out is not found inside --output, nor -h
        // inside --help.
        const std::regex word("(^|[^-a-z])" + option + "([^-a-z]|$)");
        EXPECT_TRUE(std::regex_search(man.out, word)) << "option " << option;
    }
}

}  // namespace
}  // namespace qrx::test
