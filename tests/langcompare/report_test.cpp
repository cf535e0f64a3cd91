/*
 * Compares pairs of generated language files through CompareLngFiles and checks the report, the
 * console and the error text. Small builders assemble the expected report section by section with
 * plain line feeds, and Crlf converts the result just before the comparison. The fixture writes
 * the sources as a.lng and b.lng and the report as r.txt, names the builders partly rely on. Later
 * tests cover report paths that cannot be created, replaced or fully written. The last test checks
 * the date format and the choice of separators without any files.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <filesystem>
#include <regex>
#include <sstream>

#include "lng_compare.h"
#include "qlng_fixture.h"
#include "report_date.h"
#include "temp_dir.h"

namespace qrx::test {
namespace {

// The report is 79 columns wide; Found aligns to the same width.
const std::string kEquals(79, '=');
const std::string kDashes(79, '-');

// The report's lines are written as LF here and compared as CR LF.
std::string Crlf(const std::string& lf) {
    std::string out;
    for (const char c : lf) {
        // The CR goes in before its LF, so "a\nb" becomes "a\r\nb". Text passed in must not
        // contain CR LF already, or the CR would be doubled.
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

// Right-aligns the closing line to 79 columns. "Found 0 difference(s)" has 21 characters, so 58
// spaces come first.
std::string Found(int total) {
    const std::string text = "Found " + std::to_string(total) + " difference(s)";
    return std::string(79 - text.size(), ' ') + text;
}

// Numbers from 1, so a shorter list is always the start of a longer one: Numbered(12) adds just
// ID11 and ID12 to Numbered(10). Up to ID9999 the names fit the six bytes of an identifier.
std::vector<QlngEntry> Numbered(int count) {
    std::vector<QlngEntry> entries;
    for (int i = 1; i <= count; ++i) entries.push_back({"ID" + std::to_string(i), "Text " + std::to_string(i)});
    return entries;
}

// Uses kEquals, so it must stay below it: these constants are initialised in the order they are
// written. "<date>" matches what MaskedReport puts in place of the real date.
const std::string kHead = "Language Compare Report created <date> using langcompare v3.0.1 Beta\n" + kEquals + "\n\n";

// Builds the header section. Its total counts the program ID and the program version, so it is 0,
// 1 or 2.
std::string Basic(const std::string& idLine, const std::string& versionLine, int total) {
    return kDashes + "\n\nBasic comparison:\n-----------------\n\nProgram ID     : " + idLine +
           "\nProgram Version: " + versionLine + "\n\n  Total: " + std::to_string(total) + "\n\n\n";
}

// Builds one direction of the entry comparison. Each of the lines must bring its own line feed;
// with no lines, two blank lines stay before the total.
std::string Missing(const std::string& from, const std::string& other, const std::string& lines, int total) {
    return "Entries found in " + from + " but not in " + other + ":\n\n" + lines + "\n  Total: " +
           std::to_string(total) + "\n\n";
}

// The file names are fixed here, so this fits only reports made through Compare.
std::string Values(const std::string& lines, int total) {
    return "Values comparison:\n------------------\n\nValues modified between a.lng and b.lng:\n\n" + lines +
           "\n  Total: " + std::to_string(total) + "\n\n";
}

class Report : public ::testing::Test {
protected:
    TempDir dir;
    std::string console;
    std::string errors;

    // Replaces console and errors on each call. A second call in the same test finds the earlier
    // r.txt, so its console also has the line about deleting an existing report.
    bool Compare(const std::vector<uint8_t>& file1, const std::vector<uint8_t>& file2) {
        WriteFile(dir / "a.lng", file1);
        WriteFile(dir / "b.lng", file2);
        std::ostringstream out, err;
        const bool ok = langcompare::CompareLngFiles(dir / "a.lng", dir / "b.lng", dir / "r.txt", out, err);
        console = out.str();
        errors = err.str();
        return ok;
    }

    // The report with its date masked, after checking the date's form.
    std::string MaskedReport() {
        const std::string text = ReadText(dir / "r.txt");
        // The two groups keep the text on either side of the date, so only the date itself is
        // replaced.
        static const std::regex date(R"(^(Language Compare Report created )\d\d/\d\d/\d{4} \d\d:\d\d:\d\d( using))");
        // A mismatch does not stop the test. The text is then returned with its date unmasked, and
        // the caller's comparison fails as well.
        EXPECT_TRUE(std::regex_search(text, date)) << text.substr(0, 80);
        return std::regex_replace(text, date, "$1<date>$2", std::regex_constants::format_first_only);
    }
};

// Fits version 3 files with exactly three entries, as the count is part of the text.
const std::string kV3Load =
    " + Reading header... OK\n + Reading extended header... OK\n + Loading language data... OK (3 entries)\n"
    " + Closing file... OK\n";

TEST_F(Report, IdenticalFilesWholeReportAndConsole) {
    QlngV3 f;
    f.entries = Numbered(3);
    ASSERT_TRUE(Compare(BuildQlngV3(f), BuildQlngV3(f)));
    EXPECT_EQ(console, " Loading a.lng...\n" + kV3Load + " Loading b.lng...\n" + kV3Load +
                           " Creating report file... \n"
                           " + Comparing infos... OK\n"
                           " + Comparing entries... OK\n"
                           " + Comparing values... OK\n"
                           " + Closing file... OK\n"
                           " Finished!\n");
    EXPECT_EQ(errors, "");
    EXPECT_EQ(MaskedReport(),
              Crlf(kHead + "Language file 1: a.lng (3 entries)\nLanguage file 2: b.lng (3 entries)\n\n"
                           "Entries difference: 0\n\n" +
                   Basic("QR (Both)", "5 (Both)", 0) + "Entries comparison:\n-------------------\n\n" +
                   Missing("a.lng", "b.lng", "", 0) + Missing("b.lng", "a.lng", "", 0) + "\n" + Values("", 0) +
                   kEquals + "\n" + std::string(58, ' ') + "Found 0 difference(s)\n"));
}

TEST_F(Report, EntriesPresentInOneFileOnly) {
    QlngV3 ten, twelve;
    ten.entries = Numbered(10);
    twelve.entries = Numbered(12);
    const std::string twoMore = "ID11=Text 11\nID12=Text 12\n";
    // Runs the same pair both ways round: the extra entries must move to the other section, while
    // the entries difference stays a positive 2.
    const struct {
        QlngV3 a, b;
        std::string count1, count2, missing1, missing2;
    } cases[] = {
        {ten, twelve, "10", "12", Missing("a.lng", "b.lng", "", 0), Missing("b.lng", "a.lng", twoMore, 2)},
        {twelve, ten, "12", "10", Missing("a.lng", "b.lng", twoMore, 2), Missing("b.lng", "a.lng", "", 0)},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(Compare(BuildQlngV3(c.a), BuildQlngV3(c.b)));
        // The total is 2, not 4: the entries difference is shown but not added to the missing
        // entries.
        EXPECT_EQ(MaskedReport(),
                  Crlf(kHead + "Language file 1: a.lng (" + c.count1 + " entries)\nLanguage file 2: b.lng (" +
                       c.count2 + " entries)\n\nEntries difference: 2\n\n" + Basic("QR (Both)", "5 (Both)", 0) +
                       "Entries comparison:\n-------------------\n\n" + c.missing1 + c.missing2 + "\n" +
                       Values("", 0) + kEquals + "\n" + Found(2) + "\n"));
    }
}

// More entries and longer values than fixed-size tables would hold.
TEST_F(Report, LargeTablesAndLongValues) {
    QlngV3 a, b;
    a.entries = Numbered(2500);
    b.entries = Numbered(2600);
    const std::string longValue(3000, 'L');
    // Changes the value of ID1, which both files have.
    b.entries[0].value = longValue;
    ASSERT_TRUE(Compare(BuildQlngV3(a), BuildQlngV3(b)));
    const std::string report = ReadText(dir / "r.txt");
    EXPECT_NE(report.find("Language file 2: b.lng (2600 entries)"), std::string::npos);
    EXPECT_NE(report.find("ID2600=Text 2600\r\n"), std::string::npos);
    EXPECT_NE(report.find(longValue), std::string::npos);
    // ID2501 to ID2600 are missing from the first file, which makes 100, and the changed ID1 makes
    // 101.
    EXPECT_NE(report.find(Found(101)), std::string::npos);
}

TEST_F(Report, ChangedValuesAndHeaderIdentity) {
    QlngV3 a, b;
    a.entries = {{"SAME", "x"}, {"CHG", "old text"}, {"ONLY1", "gone"}, {"EMPTY", ""}};
    // The shared identifiers stand in another order, so SAME goes unreported only if entries are
    // matched by identifier and not by position.
    b.entries = {{"CHG", "new text"}, {"SAME", "x"}, {"EMPTY", " "}, {"NEW", "added"}};
    b.programId = "QX";
    b.programVersion = 6;
    ASSERT_TRUE(Compare(BuildQlngV3(a), BuildQlngV3(b)));
    // The total of 6 is 2 header differences, 1 missing entry each way and 2 changed values. An
    // empty value and a single space count as different. The short identifiers are padded with
    // NULs in the table but printed without them.
    EXPECT_EQ(MaskedReport(),
              Crlf(kHead + "Language file 1: a.lng (4 entries)\nLanguage file 2: b.lng (4 entries)\n\n"
                           "Entries difference: 0\n\n" +
                   Basic("QR (a.lng) / QX (b.lng)", "5 (a.lng) / 6 (b.lng)", 2) +
                   "Entries comparison:\n-------------------\n\n" + Missing("a.lng", "b.lng", "ONLY1=gone\n", 1) +
                   Missing("b.lng", "a.lng", "NEW=added\n", 1) + "\n" +
                   Values("CHG=old text\nCHG=new text\nEMPTY=\nEMPTY= \n", 2) + kEquals + "\n" + Found(6) + "\n"));
}

TEST_F(Report, IdentifierTwiceInFile2MatchesItsFirstOccurrence) {
    QlngV3 a, b;
    a.entries = {{"KEY", "one"}, {"OTHER", "same"}};
    // The second KEY equals the value in file 1 and the first does not. Matching the first
    // occurrence reports one change; matching the last would report none.
    b.entries = {{"OTHER", "same"}, {"KEY", "two"}, {"KEY", "one"}};
    ASSERT_TRUE(Compare(BuildQlngV3(a), BuildQlngV3(b)));
    const std::string report = MaskedReport();
    EXPECT_NE(report.find(Crlf("Values modified between a.lng and b.lng:\n\nKEY=one\nKEY=two\n\n  Total: 1\n")),
              std::string::npos);
    // The spare KEY is not listed as missing from file 1, and the larger entry count adds nothing
    // to the total of 1.
    EXPECT_NE(report.find(Crlf(Missing("b.lng", "a.lng", "", 0))), std::string::npos);
    EXPECT_NE(report.find(Found(1)), std::string::npos);
}

TEST_F(Report, CryptedVersion1FileHasNoValueSection) {
    QlngV1 crypted;
    crypted.scramble = 7;
    // Six-letter identifiers: a shorter one keeps its NUL padding in version 3
    // but not in version 1, so the two would never match.
    crypted.entries = {{"ONE001", "?"}, {"TWO002", "?"}, {"OLD003", "?"}};
    QlngV3 current;
    current.entries = {{"ONE001", "1"}, {"TWO002", "2"}, {"NEW004", "new one"}};
    ASSERT_TRUE(Compare(BuildQlngV1(crypted), BuildQlngV3(current)));
    EXPECT_EQ(console,
              " Loading a.lng...\n"
              " + Reading header... OK\n"
              " + Reading old header (QLNG v1)... OK (Footer v2 / QLNGC v2.0)\n"
              " - This file is a crypted QLNG v1 file.\n"
              "   This program cannot decrypt old QLNG v1/v2 files.\n"
              "   Report won't include value comparison.\n"
              " + Loading language data... OK (3 entries)\n"
              " + Closing file... OK\n"
              " Loading b.lng...\n" + kV3Load +
              " Creating report file... \n"
              " + Comparing infos... OK\n"
              " + Comparing entries... OK\n"
              " + Closing file... OK\n"
              " Finished!\n");
    // The crypted file has no values, so OLD003 is printed without "=", while NEW004 from the
    // version 3 file keeps its value. The total of 3 is the differing program version and one
    // missing entry each way.
    EXPECT_EQ(MaskedReport(),
              Crlf(kHead + "Language file 1: a.lng (3 entries)\nLanguage file 2: b.lng (3 entries)\n\n"
                           "Entries difference: 0\n\n" +
                   Basic("QR (Both)", "4 (a.lng) / 5 (b.lng)", 1) + "Entries comparison:\n-------------------\n\n" +
                   Missing("a.lng", "b.lng", "OLD003\n", 1) + Missing("b.lng", "a.lng", "NEW004=new one\n", 1) + "\n" +
                   kEquals + "\n" + Found(3) + "\n"));
}

TEST_F(Report, RefusedSourceWritesNoReport) {
    QlngV3 good;
    auto bad = BuildQlngV3(good);
    // Byte 5 is the version, and version 2 is refused.
    bad[5] = 2;
    EXPECT_FALSE(Compare(BuildQlngV3(good), bad));
    EXPECT_EQ(console, " Loading a.lng...\n" +
                           std::string(" + Reading header... OK\n + Reading extended header... OK\n"
                                       " + Loading language data... OK (0 entries)\n + Closing file... OK\n") +
                           " Loading b.lng...\n + Reading header... OK\n"
                           " - Unsupported version of Morvane Language file. (version 2)\n + Closing file... OK\n");
    // The report is opened only after both sources have loaded, so a bad second file leaves
    // nothing behind.
    EXPECT_FALSE(std::filesystem::exists(dir / "r.txt"));
}

TEST_F(Report, ExistingReportIsReplaced) {
    // Longer than the new report, so writing over it without cutting it off would leave some x
    // behind. The report's own text contains no x, which makes the search below conclusive.
    WriteFile(dir / "r.txt", std::string(5000, 'x'));
    QlngV3 f;
    ASSERT_TRUE(Compare(BuildQlngV3(f), BuildQlngV3(f)));
    EXPECT_NE(console.find(" Creating report file... \n + Exist... Deleting... OK\n + Comparing infos... OK\n"),
              std::string::npos);
    EXPECT_EQ(MaskedReport().find('x'), std::string::npos);
}

TEST_F(Report, ReportThatCannotBeCreated) {
    QlngV3 f;
    WriteFile(dir / "a.lng", BuildQlngV3(f));
    std::ostringstream out, err;
    // One file serves as both sources, as the failure comes after loading.
    EXPECT_FALSE(langcompare::CompareLngFiles(dir / "a.lng", dir / "a.lng", dir / "no/such/r.txt", out, err));
    EXPECT_TRUE(out.str().ends_with(" Creating report file... \n")) << out.str();
    EXPECT_EQ(err.str(), "langcompare: cannot create " + (dir / "no/such/r.txt") + ": No such file or directory\n");
}

// Only a regular file is replaced: a link, a pipe, a device or a folder in
// the report's place is refused and left as it was.
TEST_F(Report, ReportThatIsNoRegularFileIsLeftAlone) {
    QlngV3 f;
    WriteFile(dir / "a.lng", BuildQlngV3(f));
    std::filesystem::create_symlink("/dev/full", dir / "full.txt");
    // The target does not exist, so writing through this link would create it.
    std::filesystem::create_symlink(dir / "none", dir / "dangling.txt");
    // Opening a pipe for writing normally blocks until a reader appears, so a program that opened
    // it before checking its type would hang here.
    ASSERT_EQ(::mkfifo((dir / "pipe.txt").c_str(), 0600), 0);
    std::filesystem::create_directory(dir / "folder.txt");
    for (const char* name : {"full.txt", "dangling.txt", "pipe.txt", "folder.txt"}) {
        std::ostringstream out, err;
        EXPECT_FALSE(langcompare::CompareLngFiles(dir / "a.lng", dir / "a.lng", dir / name, out, err));
        EXPECT_TRUE(out.str().ends_with(" Creating report file... \n")) << out.str();
        EXPECT_EQ(err.str(), "langcompare: cannot create " + (dir / name) + ": not a regular file\n");
        // symlink_status looks at the link itself. A plain exists() would follow dangling.txt and
        // say that it is gone.
        EXPECT_TRUE(std::filesystem::exists(std::filesystem::symlink_status(dir / name))) << name;
    }
    EXPECT_FALSE(std::filesystem::exists(dir / "none"));
}

// A write that fails half way (here: past the file size limit) leaves no
// report that would pass for a whole one.
TEST_F(Report, ReportThatCannotBeWrittenIsRemoved) {
    QlngV3 f;
    // The source must be written before the limit is lowered, because the limit holds for the
    // whole test process.
    WriteFile(dir / "a.lng", BuildQlngV3(f));
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    // By default this signal ends the process. When it is ignored, the write fails with an error
    // that the program can report.
    const auto previous = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    // Only the soft limit changes; the hard limit stays as it was, so the process may raise the
    // soft one again afterwards.
    small.rlim_cur = 100;  // less than the report's first section
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    std::ostringstream out, err;
    const bool written = langcompare::CompareLngFiles(dir / "a.lng", dir / "a.lng", dir / "r.txt", out, err);
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous);
    // The checks wait until the limit and the signal handler are restored, so that their own
    // output is not affected.
    EXPECT_FALSE(written);
    // The line for the first section has no OK: the failure is noticed there, not when the file is
    // closed.
    EXPECT_TRUE(out.str().ends_with(" Creating report file... \n + Comparing infos... \n")) << out.str();
    EXPECT_EQ(err.str(), "langcompare: cannot write " + (dir / "r.txt") + ": File too large\n");
    EXPECT_FALSE(std::filesystem::exists(dir / "r.txt"));
}

TEST(ReportDate, FormAndSeparators) {
    std::tm t{};
    t.tm_mday = 5;
    // Months count from 0, so 2 is March and prints as 03. The day comes first, and single digits
    // are padded with a zero.
    t.tm_mon = 2;
    t.tm_year = 2024 - 1900;
    t.tm_hour = 7;
    t.tm_min = 8;
    t.tm_sec = 9;
    // Default separators give "/" in the date and ":" in the time.
    EXPECT_EQ(langcompare::FormatReportDate(t, {}), "05/03/2024 07:08:09");
    EXPECT_EQ(langcompare::FormatReportDate(t, {'.', '.'}), "05.03.2024 07.08.09");

    // The separator is the character between two conversions. A flag as in "%-d" or a modifier as
    // in "%OH" belongs to its conversion and is skipped. A single conversion, an empty pattern or
    // a non-ASCII separator gives the fallback, here '#', which occurs in none of the patterns.
    const struct {
        const char* pattern;
        char separator;
    } cases[] = {
        {"%m/%d/%y", '/'}, {"%d.%m.%Y", '.'}, {"%Y-%m-%d", '-'}, {"%e %B %Y", ' '},
        {"%-d/%-m/%Y", '/'}, {"%H:%M:%S", ':'}, {"%OH.%OM", '.'}, {"%T", '#'},
        {"%D", '#'}, {"%Y\xe5\xb9\xb4%m", '#'}, {"", '#'},
    };
    for (const auto& c : cases) EXPECT_EQ(langcompare::SeparatorOf(c.pattern, '#'), c.separator) << c.pattern;
}

}  // namespace
}  // namespace qrx::test
