// qrx as users of other extractors expect it: names with "/", the archive's
// order, re-runs, every entry reachable, a command line that explains itself.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "gzp_fixture.h"
#include "qrx_fixture.h"

namespace qrx::test {
namespace {

namespace fs = std::filesystem;

int CountFiles(const fs::path& root) {
    int files = 0;
    if (!fs::exists(root)) return 0;
    for (const auto& e : fs::recursive_directory_iterator(root)) files += e.is_regular_file();
    return files;
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        const auto end = text.find('\n', start);
        lines.push_back(text.substr(start, end - start));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return lines;
}

// Names stored with "\": shown and written with "/", matched in either form.
TEST_F(Qrx, NamesShowSlashesAndPatternsTakeEitherForm) {
    Write("m.gzp", BuildGzp({StoredMember("data\\maps\\c.dds", "cc"), StoredMember("data\\maps\\d.dds", "dd"),
                             StoredMember("dup.txt", "one"), StoredMember("dup.txt", "two"),
                             StoredMember("..\\evil", "x")}));
    const auto listed = Run({"list", "m.gzp"});
    EXPECT_NE(listed.out.find("  data/maps/c.dds\n"), std::string::npos) << listed.out;
    EXPECT_EQ(listed.out.find('\\'), std::string::npos) << listed.out;

    const std::pair<std::string, int> patterns[] = {
        {"data\\maps\\*", 2}, {"data/maps/*", 2}, {"DATA\\MAPS\\C.DDS", 1}, {"data\\*\\d.dds", 1}, {"*.txt", 2},
    };
    for (const auto& [pattern, files] : patterns) {
        fs::remove_all(dir / "out");
        const auto r = Run({"extract", "-o", "out", "m.gzp", pattern});
        EXPECT_EQ(r.exitCode, 0) << pattern << r.err;
        EXPECT_EQ(CountFiles(dir / "out"), files) << pattern;
    }

    const auto doc = nlohmann::json::parse(Run({"list", "--json", "m.gzp"}).out);
    const std::pair<std::string, nlohmann::json> expected[] = {
        {"data\\maps\\c.dds", "data/maps/c.dds"}, {"data\\maps\\d.dds", "data/maps/d.dds"},
        {"dup.txt", "dup.txt"}, {"dup.txt", "dup~1.txt"}, {"..\\evil", nullptr},  // refused: no file
    };
    ASSERT_EQ(doc["entries"].size(), std::size(expected));
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        EXPECT_EQ(doc["entries"][i]["name"], expected[i].first) << i;
        EXPECT_EQ(doc["entries"][i]["path"], expected[i].second) << i;
    }
}

// Listing and extraction follow the archive; --order picks another order,
// and the JSON index stays the GetEntry position.
TEST_F(Qrx, OrderOfListingAndExtraction) {
    // Data in the order b, c, a; the directory lists them in that order too.
    Write("o.gzp", BuildGzp({StoredMember("b", "1"), StoredMember("c", "2"), StoredMember("a", "3")}));
    struct Case {
        std::vector<std::string> options;
        std::vector<std::string> names;
    };
    const Case cases[] = {
        {{}, {"b", "c", "a"}},
        {{"--order", "archive"}, {"b", "c", "a"}},
        {{"--order", "driver"}, {"a", "c", "b"}},  // the driver hands out the last record first
        {{"--order", "name"}, {"a", "b", "c"}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> list = {"list", "--json"};
        list.insert(list.end(), c.options.begin(), c.options.end());
        list.push_back("o.gzp");
        const auto doc = nlohmann::json::parse(Run(list).out);
        std::vector<std::string> names;
        for (const auto& e : doc["entries"]) {
            names.push_back(e["name"]);
            // GetEntry position: a, c, b.
            EXPECT_EQ(e["index"], e["name"] == "a" ? 0 : e["name"] == "c" ? 1 : 2);
        }
        EXPECT_EQ(names, c.names);

        std::vector<std::string> extract = {"extract", "-v", "--overwrite", "-o", "out"};
        extract.insert(extract.end(), c.options.begin(), c.options.end());
        extract.push_back("o.gzp");
        const auto lines = Lines(Run(extract).out);
        ASSERT_EQ(lines.size(), 4u);
        EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 3), c.names);
    }
    EXPECT_EQ(Run({"list", "--order", "size", "o.gzp"}).exitCode, 2);

    // Entries at one offset keep the directory's order, whether the driver
    // hands the directory out reversed (GZP) or as it is (the test driver).
    Write("ties.gzp", BuildGzp({StoredMember("p", ""), StoredMember("q", ""), StoredMember("r", "1"),
                                StoredMember("s", "")}));
    WriteText("ties.fake", "LIST / 0\nx|0|0\ny|0|0\nz|4|1\n");
    const std::pair<std::string, std::vector<std::string>> ties[] = {
        {"ties.gzp", {"p", "q", "r", "s"}},
        {"ties.fake", {"x", "y", "z"}},
    };
    for (const auto& [file, names] : ties) {
        std::vector<std::string> listed;
        const auto doc = nlohmann::json::parse(Run({"list", "--json", file}).out);
        for (const auto& e : doc["entries"]) listed.push_back(e["name"]);
        EXPECT_EQ(listed, names) << file;
    }
}

// The plain listing takes rows in order without sorting them where the
// offsets already run forwards or backwards, and shows names that decode to
// themselves as they are stored: in every order it lists what the JSON lists.
TEST_F(Qrx, PlainListingFollowsTheJsonInEveryOrder) {
    // Handed out reversed, with a Windows-1252 byte and "\" folders.
    Write("rev.gzp", BuildGzp({StoredMember("b\\x.txt", "1"), StoredMember("caf\xE9", "22"), StoredMember("a", "333")}));
    // Handed out as they are: offsets rising with ties, then in no order at all.
    WriteText("fwd.fake", "LIST / 0\nx|0|0\ny|0|0\nz|4|1\n");
    WriteText("mixed.fake", "LIST / 0\nm|9|1\nn|3|1\no|6|1\np|3|0\nq|9|2\n");
    for (const char* file : {"rev.gzp", "fwd.fake", "mixed.fake"}) {
        for (const char* order : {"archive", "driver", "name"}) {
            const auto doc = nlohmann::json::parse(Run({"list", "--json", "--order", order, file}).out);
            std::vector<std::string> expected;
            for (const auto& e : doc["entries"]) {
                std::string name = e["name"];
                std::replace(name.begin(), name.end(), '\\', '/');
                expected.push_back(std::to_string(e["size"].get<int64_t>()) + "  " + name);
            }
            std::vector<std::string> listed = Lines(Run({"list", "--order", order, file}).out);
            ASSERT_EQ(listed.size(), expected.size() + 1) << file << " " << order;
            listed.pop_back();  // the summary
            for (std::string& line : listed) line.erase(0, line.find_first_not_of(' '));
            EXPECT_EQ(listed, expected) << file << " " << order;
        }
    }
}

// Names of printable ASCII are shown as stored; any other byte, early in a
// name, in its middle or in its last few bytes, sends it through decoding
// and escaping.
TEST_F(Qrx, PlainListingShowsEveryKindOfByte) {
    const std::pair<std::string, std::string> cases[] = {
        {"plain name.txt", "plain name.txt"},
        {"ab\x1F" "cdefghij.txt", "ab\\x1Fcdefghij.txt"},  // in the first eight bytes
        {"abcdefghij\x1F", "abcdefghij\\x1F"},            // in the last few
        {"abcd\x7F" "efghij", "abcd\\x7Fefghij"},
        {"abcdefghi\x7F", "abcdefghi\\x7F"},
        {"abcdefg\\hij", "abcdefg/hij"},
        {"abcdefghij\\k", "abcdefghij/k"},
        {"abc\x80" "defghij", "abc\xE2\x82\xAC" "defghij"},  // Windows-1252 euro sign
        {"abcdefghijk~\xFF", "abcdefghijk~\xC3\xBF"},
        {"a\x7F", "a\\x7F"},                                         // shorter than eight
        {"abcdefghijklmnopqr\x1F", "abcdefghijklmnopqr\\x1F"},       // past the first sixteen
        {"abcdefghijklmnopqrstuvwxyz\\0123456789", "abcdefghijklmnopqrstuvwxyz/0123456789"},
        {"abcdefghijklmnopqrstuvwxyz0123456789", "abcdefghijklmnopqrstuvwxyz0123456789"},
    };
    for (const auto& [stored, shown] : cases) {
        Write("k.gzp", BuildGzp({StoredMember(stored, "1")}));
        const auto lines = Lines(Run({"list", "k.gzp"}).out);
        ASSERT_EQ(lines.size(), 2u) << shown;
        EXPECT_EQ(lines[0], "           1  " + shown);
    }
}

// Bytes below 0x20 and 0x7F never reach the terminal raw.
TEST_F(Qrx, ControlCharactersInNamesAreEscaped) {
    Write("c.gzp", BuildGzp({StoredMember("esc\x1B[31m\nred.txt", "1"), StoredMember("..\\\x7F", "2")}));
    const auto listed = Run({"list", "c.gzp"});
    EXPECT_NE(listed.out.find("  esc\\x1B[31m\\x0Ared.txt\n"), std::string::npos) << listed.out;
    const auto extracted = Run({"extract", "-o", "out", "c.gzp"});
    EXPECT_NE(extracted.err.find("qrx: ../\\x7F: name climbs out"), std::string::npos) << extracted.err;
    const auto missing = Run({"cat", "c.gzp", "no\x1B"});
    EXPECT_EQ(missing.err, "qrx: c.gzp: no entry named no\\x1B\n");
    const auto command = Run({"l\x1Bst", "c.gzp"});
    EXPECT_NE(command.err.find("unknown command 'l\\x1Bst'"), std::string::npos) << command.err;
    for (const auto* r : {&listed, &extracted, &missing, &command}) {
        for (const char c : r->out + r->err) EXPECT_TRUE(c == '\n' || static_cast<unsigned char>(c) >= 0x20);
    }
    const auto json = Run({"list", "--json", "c.gzp"});
    EXPECT_NE(json.out.find("\"esc\\u001b[31m\\nred.txt\""), std::string::npos) << json.out;
}

// A re-run of an extraction: refused once for all files, kept with -n,
// replaced with --overwrite.
TEST_F(Qrx, ReRunsSkipOrReplaceExistingFiles) {
    Write("g.gzp", BuildGzp({StoredMember("a", "1"), StoredMember("d\\b", "2"), StoredMember("c", "3")}));
    ASSERT_EQ(Run({"extract", "-o", "out", "g.gzp"}).exitCode, 0);
    WriteFile(dir / "out/a", std::string("mine"));
    struct Case {
        std::vector<std::string> options;
        bool removeC;
        int exitCode;
        std::string out;
        std::string err;
    };
    const Case cases[] = {
        {{}, false, 1, "0 of 3 entries written to out, 3 not written (the files exist)\n",
         "qrx: 3 entries not written: the files exist (use --overwrite to replace them or --skip-existing to keep "
         "them)\n"},
        {{"-n"}, false, 0, "0 of 3 entries written to out, 3 kept (the files exist)\n", ""},
        {{"--skip-existing"}, true, 0, "1 of 3 entries written to out, 2 kept (the files exist)\n", ""},
        {{"--overwrite", "-n"}, false, 2, "", ""},
        {{"--overwrite"}, false, 0, "3 of 3 entries written to out\n", ""},
    };
    for (const Case& c : cases) {
        if (c.removeC) fs::remove(dir / "out/c");
        std::vector<std::string> args = {"extract", "-o", "out"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.push_back("g.gzp");
        const auto r = Run(args);
        EXPECT_EQ(r.exitCode, c.exitCode) << args[3] << r.err;
        if (c.exitCode == 2) continue;
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(ReadText(dir / "out/a"), c.options == std::vector<std::string>{"--overwrite"} ? "1" : "mine");
        EXPECT_EQ(ReadText(dir / "out/c"), "3");
    }
}

// An entry the listing gives a size but the driver writes empty is named.
TEST_F(Qrx, EntriesWrittenEmptyAreWarnedAbout) {
    WriteText("s.fake", "LIST / 1\nfull|0|4\nstripped.wav|-1|7\nnothing|0|0\n");
    const auto r = Run({"extract", "-o", "out", "s.fake"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "qrx: warning: stripped.wav: written empty, the listing gives it 7 bytes\n");
    EXPECT_EQ(r.out, "3 of 3 entries written to out, 1 written empty\n");
    EXPECT_EQ(fs::file_size(dir / "out/stripped.wav"), 0u);
}

// A driver makes its output file itself: there is none in its way, and one
// that reports success without making any still leaves an empty file.
TEST_F(Qrx, DriversMakeTheirOwnOutputFiles) {
    WriteText("d.fake", "LIST / 1\nexclusive.bin|-3|0\nnothing.bin|-2|0\n");
    auto r = Run({"extract", "-o", "out", "d.fake"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "2 of 2 entries written to out\n");
    for (const char* name : {"out/exclusive.bin", "out/nothing.bin"}) {
        ASSERT_TRUE(fs::is_regular_file(dir / name)) << name;
        EXPECT_EQ(fs::file_size(dir / name), 0u) << name;
    }
    for (const char* name : {"exclusive.bin", "nothing.bin"}) {
        r = Run({"cat", "d.fake", name});
        EXPECT_EQ(r.exitCode, 0) << name << ": " << r.err;
        EXPECT_EQ(r.out, "") << name;
    }
    r = Run({"test", "d.fake"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
}

// Every file error says what the system said.
TEST_F(Qrx, FileErrorsGiveTheSystemsReason) {
    Write("g.gzp", BuildGzp({StoredMember("plain", "1"), StoredMember("plain\\x", "2")}));
    WriteText("afile", "not a folder");
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{"extract", "-o", "afile/out", "g.gzp", "plain"},
         "qrx: afile/out: cannot open the output folder: Not a directory\n"},
        {{"extract", "-o", "out", "g.gzp"}, "qrx: plain/x: cannot enter folder plain: not a folder\n"},
    };
    for (const auto& [args, message] : cases) {
        const auto r = Run(args);
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_NE(r.err.find(message), std::string::npos) << r.err;
    }
}

// qrx test makes every entry, checks it and keeps nothing.
TEST_F(Qrx, TestChecksEveryEntry) {
    Write("good.gzp", BuildGzp({StoredMember("a.txt", "alpha"), {"b.lvl", LzssLiterals("level"), 5, 1}}));
    // The stream holds 8 bytes where the directory promises 20.
    Write("short.gzp", BuildGzp({{"short.lvl", LzssLiterals("abcdefgh"), 20, 1}, StoredMember("ok.txt", "fine")}));
    WriteText("past.fake", "LIST / 0\ninside|0|4\nbeyond|0|99999\n");
    WriteText("stripped.fake", "LIST / 1\nfull|0|4\nsound.wav|-1|7\n");
    struct Case {
        std::vector<std::string> args;
        int exitCode;
        std::string out;
        std::string err;
    };
    const Case cases[] = {
        {{"good.gzp"}, 0, "2 entries tested in good.gzp: 2 passed, 0 failed\n", ""},
        {{"good.gzp", "*.lvl"}, 0, "1 entry tested in good.gzp: 1 passed, 0 failed\n", ""},
        {{"--index", "0", "good.gzp"}, 0, "1 entry tested in good.gzp: 1 passed, 0 failed\n", ""},
        {{"good.gzp", "none"}, 1, "0 entries tested in good.gzp: 0 passed, 0 failed (no entry matched)\n", ""},
        {{"short.gzp"}, 1, "2 entries tested in short.gzp: 1 passed, 1 failed\n",
         "qrx: short.lvl: the driver could not extract it: LZSS data ends before the expanded size of 20 bytes\n"},
        {{"past.fake"}, 1, "2 entries tested in past.fake: 1 passed, 1 failed\n",
         "qrx: beyond: entry data lies past the end of the archive\n"},
        {{"stripped.fake"}, 0, "2 entries tested in stripped.fake: 2 passed (1 made empty), 0 failed\n",
         "qrx: warning: sound.wav: made empty, the listing gives it 7 bytes\n"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"test"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const auto r = Run(args);
        EXPECT_EQ(r.exitCode, c.exitCode) << c.args[0] << r.err;
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, c.err);
    }
    // Nothing is left beside the archives.
    EXPECT_EQ(CountFiles(dir.path()), 4);
}

// Plain entries are checked where they lie in the archive, so test needs
// no temporary folder for them; the entries a driver makes still do.
TEST_F(Qrx, TestReadsPlainEntriesInPlace) {
    WriteText("plain.fake", "LIST / 0\ninside|0|4\nbeyond|0|99999\n");
    WriteText("driver.fake", "LIST / 1\ninside|0|4\n");
    // Run through env, so the test's own temporary files stay where they are.
    auto testWithoutTemp = [&](const std::string& archive) {
        return RunCommand("/usr/bin/env",
                          {"TMPDIR=" + (dir.path() / "missing").string(), std::string(QRX_TEST_BIN_DIR) + "/qrx",
                           "--drivers", QRX_TEST_FAKE_DRIVERS, "test", archive},
                          dir.path().string());
    };
    const auto plain = testWithoutTemp("plain.fake");
    const auto driver = testWithoutTemp("driver.fake");
    EXPECT_EQ(plain.exitCode, 1);
    EXPECT_EQ(plain.out, "2 entries tested in plain.fake: 1 passed, 1 failed\n");
    EXPECT_EQ(plain.err, "qrx: beyond: entry data lies past the end of the archive\n");
    EXPECT_EQ(driver.exitCode, 1);
    EXPECT_NE(driver.err.find("inside: cannot open the temporary folder"), std::string::npos) << driver.err;
}

// Duplicate names are reached by index or by the path extract writes; cat
// takes a name, a path or a pattern matching one entry.
TEST_F(Qrx, EveryEntryIsReachable) {
    // GetEntry positions: a\b.txt 0, the third ScriptText 1, the second 2, the first 3.
    Write("u.gzp", BuildGzp({StoredMember("ScriptText.TextBuffer", "first"),
                             StoredMember("ScriptText.TextBuffer", "second"),
                             StoredMember("ScriptText.TextBuffer", "third"), StoredMember("a\\b.txt", "bee")}));
    struct Case {
        std::vector<std::string> args;
        int exitCode;
        std::string out;
    };
    const Case cases[] = {
        {{"ScriptText.TextBuffer"}, 0, "first"},
        {{"ScriptText~1.TextBuffer"}, 0, "second"},
        {{"scripttext~2.textbuffer"}, 0, "third"},
        {{"--index", "1"}, 0, "third"},
        {{"--index", "3", "--index", "0"}, 0, "firstbee"},
        {{"a/b.txt"}, 0, "bee"},
        {{"a\\b.txt"}, 0, "bee"},
        {{"*.txt"}, 0, "bee"},
        {{"Script*"}, 2, ""},
        {{"zz*"}, 1, ""},
        {{"--index", "9"}, 1, ""},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"cat", "u.gzp"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const auto r = Run(args);
        EXPECT_EQ(r.exitCode, c.exitCode) << c.args[0] << r.err;
        EXPECT_EQ(r.out, c.out) << c.args[0];
    }
    const auto several = Run({"cat", "u.gzp", "Script*"});
    EXPECT_NE(several.err.find("matches 3 entries"), std::string::npos) << several.err;
    EXPECT_NE(several.err.find("  2  ScriptText.TextBuffer\n"), std::string::npos) << several.err;

    // extract --index writes the path the listing gives that entry.
    const auto r = Run({"extract", "-o", "out", "--index", "2", "u.gzp"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(ReadText(dir / "out/ScriptText~1.TextBuffer"), "second");
    EXPECT_EQ(CountFiles(dir / "out"), 1);
    // An index and a pattern select together.
    fs::remove_all(dir / "out");
    EXPECT_EQ(Run({"extract", "-o", "out", "--index", "1", "u.gzp", "a/*"}).exitCode, 0);
    EXPECT_EQ(CountFiles(dir / "out"), 2);
}

// list takes patterns; the summary counts what was shown.
TEST_F(Qrx, ListPatternsAndSummaries) {
    Write("g.gzp", BuildGzp({StoredMember("textures\\wall.tga", std::string(2000, 'w')),
                             StoredMember("textures\\floor.tga", "f"), StoredMember("readme.txt", "r")}));
    struct Case {
        std::vector<std::string> args;
        int exitCode;
        std::string out;
    };
    const Case cases[] = {
        {{"textures/*"}, 0,
         "        2000  textures/wall.tga\n           1  textures/floor.tga\n"
         "2 of 3 entries, 2.0 KiB, GZP archive (GZP) via gzpdriver\n"},
        {{"README.TXT"}, 0, "           1  readme.txt\n1 of 3 entries, 1 byte, GZP archive (GZP) via gzpdriver\n"},
        {{"nothing"}, 1, "0 of 3 entries, 0 bytes, GZP archive (GZP) via gzpdriver\n"},
        {{"-l", "*.tga"}, 0,
         "      Offset          Size      Data X      Data Y  Name\n"
         "------------  ------------  ----------  ----------  ----\n"
         "          24          2000        2000           0  textures/wall.tga\n"
         "        2024             1           1           0  textures/floor.tga\n"
         "              ------------                          ----\n"
         "                      2001                          2 entries\n"
         "2 of 3 entries, 2.0 KiB, GZP archive (GZP) via gzpdriver\n"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"list", "g.gzp"};
        args.insert(args.begin() + 1, c.args.begin(), c.args.end() - 1);
        args.push_back(c.args.back());
        const auto r = Run(args);
        EXPECT_EQ(r.exitCode, c.exitCode) << c.args.back() << r.err;
        EXPECT_EQ(r.out, c.out);
    }
    Write("one.gzp", BuildGzp({StoredMember("x", "y")}));
    EXPECT_EQ(Run({"list", "one.gzp"}).out, "           1  x\n1 entry, 1 byte, GZP archive (GZP) via gzpdriver\n");
}

// "-" reads the archive from standard input, for every command that takes a FILE.
TEST_F(Qrx, StandardInputAsTheArchive) {
    Write("g.gzp", BuildGzp({StoredMember("a\\b.txt", "bee"), StoredMember("c.txt", "sea")}));
    WriteText("notes.txt", "no archive");
    const std::string qrx = std::string(QRX_TEST_BIN_DIR) + "/qrx";
    struct Case {
        std::string command;  // given g.gzp on standard input
        int exitCode;
        std::string out;
        std::string err;
    };
    const Case cases[] = {
        {"list - < g.gzp", 0, "           3  a/b.txt\n           3  c.txt\n2 entries, 6 bytes, GZP archive (GZP) via gzpdriver\n", ""},
        {"cat - c.txt < g.gzp", 0, "sea", ""},
        {"extract -o out - < g.gzp", 0, "2 of 2 entries written to out\n", ""},
        {"test - < g.gzp", 0, "2 entries tested in -: 2 passed, 0 failed\n", ""},
        {"identify - < g.gzp", 0, "-: GZP (gzpdriver), 2 entries\n", ""},
        {"list --json - < g.gzp | grep '\"file\"'", 0, "  \"file\": \"-\",\n", ""},
        {"list - < notes.txt", 1, "", "qrx: -: no driver recognises this file\n"},
    };
    // The copy of standard input goes when qrx ends, whatever the outcome.
    fs::create_directories(dir / "tmp");
    for (const Case& c : cases) {
        const auto r = RunCommand("/bin/sh", {"-c", "TMPDIR=tmp exec " + qrx + " " + c.command}, dir.path().string());
        EXPECT_EQ(r.exitCode, c.exitCode) << c.command << r.err;
        EXPECT_EQ(r.out, c.out) << c.command;
        EXPECT_EQ(r.err, c.err) << c.command;
        EXPECT_TRUE(fs::is_empty(dir / "tmp")) << c.command;
    }
    EXPECT_EQ(ReadText(dir / "out/a/b.txt"), "bee");
}

// identify walks folders with -r and says once what each file is.
TEST_F(Qrx, IdentifyFoldersAndFailures) {
    fs::create_directories(dir / "game/maps");
    Write("game/maps/g.gzp", BuildGzp({StoredMember("a", "1")}));
    WriteText("game/readme.txt", "text");
    WriteText("game/x.fake", "REFUSE -4 RFH/RFD|x.rfd\n");
    struct Case {
        std::vector<std::string> args;
        std::string out;
    };
    const Case cases[] = {
        {{"-r", "game"},
         "game/maps/g.gzp: GZP (gzpdriver), 1 entry\ngame/readme.txt: not recognised\n"
         "game/x.fake: RFH/RFD archive needs its companion file x.rfd\n"},
        {{"--recursive", "game/maps", "gone.gzp"}, "game/maps/g.gzp: GZP (gzpdriver), 1 entry\ngone.gzp: missing\n"},
        {{"game"}, "game: is a folder, not an archive\n"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"identify"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const auto r = Run(args);
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, "");  // each file once, on standard output
    }
}

// Unknown commands and drivers are usage errors that say what would do.
TEST_F(Qrx, CommandLineExplainsItself) {
    Write("g.gzp", BuildGzp({StoredMember("a", "1")}));
    WriteText("x.fake", "LIST / 0\nx|0|1\n");
    struct Case {
        std::vector<std::string> args;
        int exitCode;
        std::string out;  // found in standard output
        std::string err;  // found in standard error
    };
    const Case cases[] = {
        {{"lst", "g.gzp"}, 2, "", "qrx: unknown command 'lst'; did you mean 'list'?\n"},
        {{"extrcat", "g.gzp"}, 2, "", "did you mean 'extract'?"},
        {{"help"}, 0, "identify", ""},
        {{"help", "extract"}, 0, "--skip-existing", ""},
        {{"help", "nosuch"}, 2, "", "qrx: no command named 'nosuch'\n"},
        {{"list", "--driver", "nosuch", "g.gzp"}, 2, "",
         "qrx: no driver named nosuch; the drivers are: gzpdriver, "},
        {{"list", "--driver", "gzpdriver.so", "g.gzp"}, 0, "1 entry", ""},
        {{"list", "--drivers", "missing", "g.gzp"}, 2, "", "missing"},
        {{"list", "--drivers", QRX_TEST_FAKE_DRIVERS, "x.fake"}, 0, "1 entry", ""},
        {{"extract", "-o", "made", "g.gzp", "nothing"}, 1, "(no entry matched)", ""},
    };
    for (const Case& c : cases) {
        // Without the test drivers in front: --drivers after the command must work alone.
        const auto r = RunCommand(std::string(QRX_TEST_BIN_DIR) + "/qrx", c.args, dir.path().string());
        EXPECT_EQ(r.exitCode, c.exitCode) << c.args[0] << " " << c.args[1] << r.err;
        EXPECT_NE(r.out.find(c.out), std::string::npos) << r.out;
        EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    }
    // A pattern that matches nothing makes no output folder.
    EXPECT_FALSE(fs::exists(dir / "made"));
}

// qrx builds only the options of the command named: each command still has
// them all however it is reached (alone, after --drivers and its folder, or
// through help), and usage errors that need them still name them.
TEST_F(Qrx, EveryRouteToACommandHasItsOptions) {
    const std::string qrx = std::string(QRX_TEST_BIN_DIR) + "/qrx";
    struct Case {
        std::string command;
        std::string option;  // one of its own, found in its help
    };
    const Case cases[] = {
        {"drivers", "--json"},    {"identify", "--recursive"}, {"list", "--long"},   {"extract", "--skip-existing"},
        {"test", "--quiet"},      {"cat", "--png-level"},      {"serve", "--no-open"}, {"help", "COMMAND"},
    };
    for (const Case& c : cases) {
        const auto alone = RunCommand(qrx, {c.command, "--help"}, dir.path().string());
        EXPECT_EQ(alone.exitCode, 0) << c.command;
        EXPECT_NE(alone.out.find(c.option), std::string::npos) << c.command << ": " << alone.out;
        EXPECT_EQ(Run({c.command, "--help"}).out, alone.out) << c.command;
        EXPECT_EQ(RunCommand(qrx, {"help", c.command}, dir.path().string()).out, alone.out) << c.command;
    }
    const auto clash = Run({"extract", "--overwrite", "-n", "x.gzp"});
    EXPECT_EQ(clash.exitCode, 2);
    EXPECT_NE(clash.err.find("--overwrite excludes --skip-existing"), std::string::npos) << clash.err;
    const auto top = RunCommand(qrx, {"--help"}, dir.path().string());
    for (const Case& c : cases) EXPECT_NE(top.out.find("  " + c.command + " "), std::string::npos) << c.command;
}

}  // namespace
}  // namespace qrx::test
