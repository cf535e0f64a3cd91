// qrx end to end: the real program on fixtures in a temporary folder.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <nlohmann/json.hpp>

#include "gzp_fixture.h"
#include "qrx_fixture.h"

namespace qrx::test {
namespace {

namespace fs = std::filesystem;

std::vector<GzpMember> SampleMembers() {
    return {StoredMember("readme.txt", "hello, world\n"),
            {"data\\levels\\one.lvl", LzssLiterals("level one data"), 14, 1},
            StoredMember("data\\sounds\\boom.wav", std::string(5000, 'x'))};
}

TEST_F(Qrx, ListsTextAndJson) {
    Write("game.gzp", BuildGzp(SampleMembers()));
    const auto text = Run({"list", "game.gzp"});
    EXPECT_EQ(text.exitCode, 0) << text.err;
    EXPECT_NE(text.out.find("          13  readme.txt\n"), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("3 entries, 4.9 KiB, GZP archive (GZP) via gzpdriver\n"), std::string::npos)
        << text.out;

    const auto json = Run({"list", "--json", "game.gzp"});
    ASSERT_EQ(json.exitCode, 0) << json.err;
    const auto doc = nlohmann::json::parse(json.out);
    EXPECT_EQ(doc["driver"], "gzpdriver");
    EXPECT_EQ(doc["format"], "GZP");
    EXPECT_EQ(doc["separator"], "");
    EXPECT_EQ(doc["extract_by_driver"], true);
    EXPECT_EQ(doc["count"], 3);
    ASSERT_EQ(doc["entries"].size(), 3u);
    // The archive's order; index is the GetEntry position (the last directory record first).
    EXPECT_EQ(doc["entries"][0]["index"], 2);
    EXPECT_EQ(doc["entries"][0]["name"], "readme.txt");
    EXPECT_EQ(doc["entries"][0]["offset"], 24);
    EXPECT_EQ(doc["entries"][2]["index"], 0);
    EXPECT_EQ(doc["entries"][2]["name"], "data\\sounds\\boom.wav");
    EXPECT_EQ(doc["entries"][1]["data_y"], 1);
}

TEST_F(Qrx, ExtractReproducesEveryEntry) {
    Write("game.gzp", BuildGzp(SampleMembers()));
    const auto r = Run({"extract", "-o", "out", "game.gzp"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(ReadText(dir / "out/readme.txt"), "hello, world\n");
    EXPECT_EQ(ReadText(dir / "out/data/levels/one.lvl"), "level one data");
    EXPECT_EQ(ReadText(dir / "out/data/sounds/boom.wav"), std::string(5000, 'x'));
    EXPECT_NE(r.out.find("3 of 3 entries written"), std::string::npos);
    // Nothing but the entries is left in the output (no temporary files).
    int files = 0;
    for (const auto& e : fs::recursive_directory_iterator(dir / "out")) files += e.is_regular_file();
    EXPECT_EQ(files, 3);
}

TEST_F(Qrx, ExtractPatternsAndCat) {
    Write("game.gzp", BuildGzp(SampleMembers()));
    const auto r = Run({"extract", "-o", "out", "game.gzp", "DATA/*/*.LVL"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(fs::exists(dir / "out/data/levels/one.lvl"));
    EXPECT_FALSE(fs::exists(dir / "out/readme.txt"));
    EXPECT_EQ(Run({"extract", "-o", "out2", "game.gzp", "*.nothing"}).exitCode, 1);

    const auto cat = Run({"cat", "game.gzp", "data/levels/ONE.LVL"});
    EXPECT_EQ(cat.exitCode, 0) << cat.err;
    EXPECT_EQ(cat.out, "level one data");
    EXPECT_EQ(Run({"cat", "game.gzp", "missing"}).exitCode, 1);
}

TEST_F(Qrx, HostileNamesNeverLeaveTheOutputFolder) {
    const std::string longName(255, '\xE9');  // 510 bytes once decoded to UTF-8
    Write("evil.gzp", BuildGzp({StoredMember("../x", "1"), StoredMember("/etc/x", "2"), StoredMember("C:\\x", "3"),
                                StoredMember("a\\..\\..\\x", "4"), StoredMember("", "5"),
                                StoredMember(longName, "6")}));
    fs::create_directories(dir / "out");
    const auto r = Run({"extract", "-o", "out", "evil.gzp"});
    EXPECT_EQ(r.exitCode, 1);  // two entries refused
    EXPECT_NE(r.err.find("../x: name climbs out of the output folder"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(dir / "x"));
    EXPECT_EQ(ReadText(dir / "out/etc/x"), "2");
    EXPECT_EQ(ReadText(dir / "out/x"), "3");
    EXPECT_NE(r.out.find("3 of 6 entries written"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("1 without a name skipped, 2 failed"), std::string::npos) << r.out;
    int inOut = 0;
    for (const auto& e : fs::recursive_directory_iterator(dir / "out")) inOut += e.is_regular_file();
    EXPECT_EQ(inOut, 3);
}

TEST_F(Qrx, LinksInTheOutputFolderAreNotFollowed) {
    Write("l.gzp", BuildGzp({StoredMember("link\\x", "inside"), StoredMember("file", "data")}));
    fs::create_directories(dir / "out");
    fs::create_directories(dir / "elsewhere");
    fs::create_directory_symlink(dir / "elsewhere", dir / "out/link");
    WriteFile(dir / "elsewhere/target", std::string("keep"));
    fs::create_symlink(dir / "elsewhere/target", dir / "out/file");
    const auto r = Run({"extract", "--overwrite", "-o", "out", "l.gzp"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_FALSE(fs::exists(dir / "elsewhere/x"));
    // The link itself is replaced by the entry; its target is untouched.
    EXPECT_EQ(ReadText(dir / "elsewhere/target"), "keep");
    EXPECT_FALSE(fs::is_symlink(dir / "out/file"));
    EXPECT_EQ(ReadText(dir / "out/file"), "data");
}

TEST_F(Qrx, ExistingFilesNeedOverwriteAndRepeatsAreNumbered) {
    Write("d.gzp", BuildGzp({StoredMember("a.txt", "first"), StoredMember("A.txt", "other"),
                             StoredMember("a.txt", "second"), StoredMember("a.txt", "third")}));
    fs::create_directories(dir / "out");
    WriteFile(dir / "out/a.txt", std::string("mine"));
    auto r = Run({"extract", "-o", "out", "d.gzp"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(ReadText(dir / "out/a.txt"), "mine");
    EXPECT_EQ(r.err,
              "qrx: 1 entry not written: the file exists (use --overwrite to replace it or --skip-existing to keep "
              "it)\n");

    r = Run({"extract", "--overwrite", "-o", "out", "d.gzp"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // Repeats are numbered in the archive's order.
    EXPECT_EQ(ReadText(dir / "out/a.txt"), "first");
    EXPECT_EQ(ReadText(dir / "out/a~1.txt"), "second");
    EXPECT_EQ(ReadText(dir / "out/a~2.txt"), "third");
    EXPECT_EQ(ReadText(dir / "out/A.txt"), "other");
}

// A driver writes these one after another from inside the private folder:
// a name taken in a folder that was there before is still refused, one in a
// folder the run made is written, and nothing is left behind.
TEST_F(Qrx, DriverEntriesRespectTakenNamesInOldAndNewFolders) {
    Write("d.gzp", BuildGzp({{"old\\a.lvl", LzssLiterals("new a"), 5, 1},
                             {"old\\b.lvl", LzssLiterals("new b"), 5, 1},
                             {"fresh\\c.lvl", LzssLiterals("new c"), 5, 1}}));
    fs::create_directories(dir / "out/old");
    WriteFile(dir / "out/old/a.lvl", std::string("mine"));
    const auto r = Run({"extract", "-o", "out", "d.gzp"});
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_EQ(ReadText(dir / "out/old/a.lvl"), "mine");
    EXPECT_EQ(ReadText(dir / "out/old/b.lvl"), "new b");
    EXPECT_EQ(ReadText(dir / "out/fresh/c.lvl"), "new c");
    const auto entries = std::distance(fs::recursive_directory_iterator(dir / "out"), {});
    EXPECT_EQ(entries, 5);  // two folders, three files
}

TEST_F(Qrx, RefusalsReportTheMostTellingCode) {
    auto bad = BuildGzp({});
    bad[0] = 'X';
    Write("bad.gzp", bad);
    auto r = Run({"list", "bad.gzp"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err,
              "qrx: bad.gzp: not a valid GZP archive (Giants: Citizen Kabuto): the file does not start with the "
              "GZP signature\n");

    WriteText("x.fake", "REFUSE -4 RFH/RFD|x.rfd\n");
    r = Run({"list", "x.fake"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "qrx: x.fake: RFH/RFD archive needs its companion file x.rfd\n");

    r = Run({"list", "missing.gzp"});
    EXPECT_EQ(r.err, "qrx: missing.gzp: cannot open the file (No such file or directory)\n");
    r = Run({"list", "missing.xyz"});  // missing, whatever its extension
    EXPECT_EQ(r.err, "qrx: missing.xyz: cannot open the file (No such file or directory)\n");
    WriteText("notes.txt", "just text");
    r = Run({"list", "notes.txt"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "qrx: notes.txt: no driver recognises this file\n");

    // A pipe would block any driver that opened it; folders and devices are no archives.
    ASSERT_EQ(::mkfifo((dir / "pipe.pak").c_str(), 0600), 0);
    fs::create_directory(dir / "folder.pak");
    const std::pair<std::string, std::string> others[] = {
        {"pipe.pak", "qrx: pipe.pak: not a regular file\n"},
        {"/dev/null", "qrx: /dev/null: not a regular file\n"},
        {"folder.pak", "qrx: folder.pak: is a folder, not an archive\n"},
    };
    for (const auto& [name, message] : others) {
        r = Run({"list", name});
        EXPECT_EQ(r.exitCode, 1) << name;
        EXPECT_EQ(r.err, message);
    }
}

// The reason a driver gives follows its format and games; without one the
// refusal line is what it always was.
TEST_F(Qrx, RefusalsShowTheDriversReason) {
    const std::pair<std::string, std::string> cases[] = {
        {"REFUSE -3 PACK|Half-Life, Quake|directory at 1048576 lies past the end of the file (20025 bytes)\n",
         "qrx: x.fake: not a valid PACK archive (Half-Life, Quake): directory at 1048576 lies past the end of the "
         "file (20025 bytes)\n"},
        {"REFUSE -4 RFH/RFD|x.rfd|x.rfd is not in the archive's folder\n",
         "qrx: x.fake: RFH/RFD archive needs its companion file x.rfd: x.rfd is not in the archive's folder\n"},
        {"REFUSE -3 PACK|Quake|\n", "qrx: x.fake: not a valid PACK archive (Quake)\n"},
    };
    for (const auto& [content, message] : cases) {
        WriteText("x.fake", content);
        const auto r = Run({"list", "x.fake"});
        EXPECT_EQ(r.exitCode, 1) << content;
        EXPECT_EQ(r.err, message);
    }
    // A driver made before GetErrorDetail still loads; its refusal has no reason.
    WriteText("x.fake", cases[0].first);
    const auto r = Run({"--drivers", QRX_TEST_OLD_DRIVERS, "list", "--driver", "olddriver", "x.fake"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "qrx: x.fake: not a valid PACK archive (Half-Life, Quake)\n");
}

// A driver the user names is asked whatever its IsFormat says; its refusal
// is reported as its own, in every command that opens an archive.
TEST_F(Qrx, NamedDriverRefusalIsThatDriversOwn) {
    Write("g.pak", BuildGzp(SampleMembers()));
    auto bad = BuildGzp({});
    bad[0] = 'X';
    Write("bad.gzp", bad);
    WriteText("x.fake", "REFUSE -4 RFH/RFD|x.rfd\n");
    const std::string gzpRefuses =
        "qrx: g.pak: driver gzpdriver (Giants GZP Driver) does not read this file; it reads *.gzp\n";
    struct Case {
        std::vector<std::string> args;
        std::string err;
    };
    const Case cases[] = {
        {{"list", "--driver", "gzpdriver", "g.pak"}, gzpRefuses},
        {{"extract", "--driver", "gzpdriver", "-o", "out", "g.pak"}, gzpRefuses},
        {{"cat", "--driver", "gzpdriver", "g.pak", "readme.txt"}, gzpRefuses},
        // Named by its Name rather than its file name.
        {{"list", "--driver", "Giants GZP Driver", "g.pak"}, gzpRefuses},
        {{"list", "--driver", "fakedriver", "g.pak"},
         "qrx: g.pak: driver fakedriver (Fake Driver) does not read this file; it reads *.fake\n"},
        {{"list", "--driver", "gzpdriver", "bad.gzp"},
         "qrx: bad.gzp: not a valid GZP archive (Giants: Citizen Kabuto): the file does not start with the GZP "
         "signature\n"},
        {{"list", "--driver", "fakedriver", "x.fake"}, "qrx: x.fake: RFH/RFD archive needs its companion file x.rfd\n"},
    };
    for (const Case& c : cases) {
        const auto r = Run(c.args);
        EXPECT_EQ(r.exitCode, 1) << c.args[0] << " " << c.args[2];
        EXPECT_EQ(r.err, c.err) << c.args[0] << " " << c.args[2];
    }
    EXPECT_FALSE(fs::exists(dir / "out"));
    // Without a named driver the file still goes to whoever claims it.
    EXPECT_EQ(Run({"list", "g.pak"}).err.find("driver gzpdriver"), std::string::npos);
}

TEST_F(Qrx, PlainEntriesAreCopiedByTheHostWithEitherSeparator) {
    // Entries are ranges of the file itself: the host copies them (the test driver refuses to).
    WriteText("p.fake", "LIST / 0\ndir/a|0|4\n|0|1\n");
    auto r = Run({"extract", "-o", "out", "p.fake"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(ReadText(dir / "out/dir/a"), "LIST");
    WriteText("b.fake", "LIST \\ 1\nsub\\b|5|3\nbeyond|0|99999\n");
    r = Run({"extract", "-o", "out", "b.fake"});
    EXPECT_EQ(r.exitCode, 1);  // the entry past the end fails
    EXPECT_EQ(ReadText(dir / "out/sub/b"), "\\ 1");
    EXPECT_FALSE(fs::exists(dir / "out/beyond"));
    WriteText("c.fake", "LIST - 0\nbeyond|0|99999\n");
    r = Run({"extract", "-o", "out", "c.fake"});
    EXPECT_NE(r.err.find("beyond: entry data lies past the end of the archive"), std::string::npos) << r.err;

    const auto json = nlohmann::json::parse(Run({"list", "--json", "p.fake"}).out);
    EXPECT_EQ(json["separator"], "/");
    EXPECT_EQ(json["slash_names"], true);
    EXPECT_EQ(json["extract_by_driver"], false);
    // Both at offset 0: the higher GetEntry position first, since real drivers
    // hand out the last directory record first.
    EXPECT_EQ(json["entries"][0]["name"], "");
    EXPECT_EQ(json["entries"][0]["index"], 1);
}

// Old game media name files in their code page; qrx takes names as bytes.
TEST_F(Qrx, FileNamesThatAreNotUtf8) {
    const std::string bad = "bad\xFF.gzp";                 // Windows-1252 "badÿ.gzp"
    const std::string shown = "bad\xC3\xBF.gzp";            // the same as UTF-8
    Write(bad, BuildGzp(SampleMembers()));

    auto r = Run({"list", "--json", bad});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    auto doc = nlohmann::json::parse(r.out);
    EXPECT_EQ(doc["file"], shown);
    EXPECT_EQ(doc["count"], 3);

    r = Run({"identify", "--json", bad, "gone\xE9.gzp"});
    EXPECT_EQ(r.exitCode, 1) << r.err;
    doc = nlohmann::json::parse(r.out);
    EXPECT_EQ(doc[0]["file"], shown);
    EXPECT_EQ(doc[0]["format"], "GZP");
    EXPECT_EQ(doc[1]["file"], "gone\xC3\xA9.gzp");
    EXPECT_EQ(doc[1]["error"], "gone\xC3\xA9.gzp: cannot open the file (No such file or directory)");
    // --encoding decodes file names as it decodes entry names.
    doc = nlohmann::json::parse(Run({"identify", "--json", "--encoding", "CP866", bad}).out);
    EXPECT_EQ(doc[0]["file"], "bad\xC2\xA0.gzp");

    // Plain text names the file by the bytes it was given, like other tools.
    r = Run({"identify", bad});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, bad + ": GZP (gzpdriver), 3 entries\n");
    r = Run({"list", bad});
    EXPECT_EQ(r.exitCode, 0) << r.err;

    // A driver's file name is a file name too.
    fs::create_directory(dir / "more");
    fs::copy_file(std::string(QRX_TEST_FAKE_DRIVERS) + "/fakedriver.so", dir / "more/fake\xFF.so");
    r = Run({"--drivers", "more", "drivers", "--json"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    bool found = false;
    for (const auto& d : nlohmann::json::parse(r.out)) found |= d["file"] == "fake\xC3\xBF";
    EXPECT_TRUE(found) << r.out;
    WriteText("x\xFF.fake", "LIST / 0\na|0|1\n");
    r = Run({"--drivers", "more", "list", "--json", "--driver", "fake\xFF", "x\xFF.fake"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    doc = nlohmann::json::parse(r.out);
    EXPECT_EQ(doc["driver"], "fake\xC3\xBF");
    EXPECT_EQ(doc["file"], "x\xC3\xBF.fake");
}

TEST_F(Qrx, UsageAndIdentity) {
    EXPECT_EQ(Run({}).exitCode, 2);
    EXPECT_EQ(Run({"list"}).exitCode, 2);
    EXPECT_EQ(Run({"frobnicate"}).exitCode, 2);
    const auto help = Run({"--help"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_NE(help.out.find("extract"), std::string::npos);
    EXPECT_EQ(Run({"--version"}).exitCode, 0);

    const auto drivers = nlohmann::json::parse(Run({"drivers", "--json"}).out);
    bool sawGzp = false;
    for (const auto& d : drivers) sawGzp |= d["name"] == "Giants GZP Driver";
    EXPECT_TRUE(sawGzp);

    Write("g.gzp", BuildGzp(SampleMembers()));
    const auto id = Run({"identify", "g.gzp", "nothing.xyz"});
    EXPECT_EQ(id.exitCode, 1);
    EXPECT_NE(id.out.find("g.gzp: GZP (gzpdriver), 3 entries"), std::string::npos) << id.out;
    EXPECT_NE(id.out.find("nothing.xyz: missing\n"), std::string::npos) << id.out;
}

}  // namespace
}  // namespace qrx::test
