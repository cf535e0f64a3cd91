// The ZIP driver with the real library: identity, recognition, listing and
// extraction checked against Info-ZIP's unzip on the same archives, refusals,
// and members that must never produce a file.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <algorithm>
#include <filesystem>

#include "driver_loader.h"
#include "temp_dir.h"
#include "zip_fixtures.h"
#include "zip_tools.h"

namespace qrx::test {
namespace {

namespace fs = std::filesystem;

// The reasons tell which step refused: with the content test on, plain text fails at its first
// bytes with kNoLocalHeader; with it off, the same file gets as far as the library and gives
// kLibraryError.
constexpr const char* kRefusedGames = "Medal of Honor: Allied Assault, Quake 3 Arena, ...";
constexpr const char* kNoLocalHeader = "the file does not start with a ZIP local header";
constexpr const char* kLibraryError = "the UnZip library finds no readable ZIP directory (error 9)";

// Holds the loaded driver and a temporary folder for one test. The driver keeps state between
// calls, so tests follow its order: ReadFormat or List opens an archive, ExtractFile works on the
// open one, and CloseFormat ends it, which is also when the private folder beside the outputs goes
// away.
class ZipDriver : public ::testing::Test {
protected:
    Driver driver{"zipwrap"};
    TempDir dir;

    // Samples share the temporary folder, so a test that needs several must give each its own
    // name.
    std::string Sample(const std::string& name = "sample.zip", const std::string& options = "") {
        return MakeSampleZip(dir.path().string(), dir / name, options);
    }
    std::string OutFolder(const std::string& name = "out") {
        fs::create_directories(dir.path() / name);
        return dir / name;
    }
    // Reads the driver's error state, so it has to follow the refused call directly. -3 means the
    // file was tried and found unreadable; the tests below expect -1 for a name that does not
    // qualify and -2 for a missing file.
    void ExpectRefused(int32_t result, const std::string& games, const std::string& reason) {
        EXPECT_EQ(result, -3);
        const ErrorInfo e = driver.GetErrorInfo();
        EXPECT_EQ(Text(e.Format), "ZIP");
        EXPECT_EQ(Text(e.Games), games);
        EXPECT_EQ(driver.GetErrorDetail(), reason);
        EXPECT_EQ(driver.GetEntry(), Entry{});  // nothing left queued
    }
};

TEST_F(ZipDriver, IdentityWithTheLibraryLoaded) {
    EXPECT_EQ(driver.QRDIVersion(), 1);
    EXPECT_EQ(driver.GetNumVersion(), 1);
    const auto info = driver.GetDriverInfo();
    EXPECT_EQ(Text(info->Name), "ZIP Driver (Info-ZIP DLL wrapper)");
    // The library's version comes from the build through a macro, so this line follows the library
    // that is linked in.
    EXPECT_EQ(Text(info->Version), std::string("1.0.1 (DLL v") + ZIPWRAP_LIBRARY_VERSION + ")");
    EXPECT_FALSE(Text(info->Author).empty());
    const std::string comment = Text(info->Comment);
    EXPECT_EQ(comment,
              "This Driver is a wrapper to the Info-ZIP UnZip32.DLL. "
              "It uses the UnZip32 import layer written by the qrx developers.");
    const std::pair<const char*, const char*> slots[] = {
        {"*.pk3",
         "Quake 3 Arena (*.PK3)|Medal of Honor: Allied Assault (*.PK3)|American McGee Alice (*.PK3)|"
         "Jedi Knight 2: Jedi Outcast (*.PK3)|Heavy Metal: F.A.K.K.2 (*.PK3)"},
        {"*.rvi;*.rvm;*.rvr", "Revenant (*.RVI;*.RVM;*.RVR)"},
        {"*.crf", "System Shock 2 (*.CRF)|Thief (*.CRF)|Thief 2 (*.CRF)"},
        {"*.nob", "Vampire: The Masquerade (*.NOB)"},
        {"*.gro", "Serious Sam (*.GRO)|Serious Sam 2 (*.GRO)"},
        {"*.pac", "Desperados: Wanted Dead or Alive (*.PAC)"},
        {"*.vl2", "Tribes 2 (*.VL2)"},
        {"*.mgz", "Metal Gear Solid (*.MGZ)"}};
    // Stops the test on another count, because the loop below reads exactly eight slots.
    ASSERT_EQ(info->NumFormats, 8);
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(Text(info->Formats[i].Extensions), slots[i].first);
        EXPECT_EQ(Text(info->Formats[i].Games), slots[i].second);
    }
    // 1025 + 512 * 8 = 5121 is the offset of the first byte behind the eight slots.
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(info.get())[1025 + 512 * 8], 0xCC);  // nothing past slot 8
}

TEST_F(ZipDriver, RecognisesByExtensionOrByTheLocalHeader) {
    const std::string zip = Sample();
    // The same archive under .pac, an extension that is not accepted by name, must still be
    // recognised by its content.
    fs::copy_file(zip, dir / "data.pac");
    // The fourth byte is 5 where a local header has 4, so comparing only "PK" or three bytes would
    // wrongly accept this file. short.zip ends before the fourth byte.
    WriteFile(dir / "text.zip", std::string("PK\x03\x05 not a zip"));
    WriteFile(dir / "short.zip", std::string("PK\x03"));
    // None of these files exists, so with 0 as second argument the name alone must decide. Case is
    // ignored, only the last extension counts, and "pk3" without a dot has none.
    const std::pair<const char*, bool> byName[] = {
        {"x.pk3", true}, {"X.PK3", true}, {"x.crf", true}, {"x.gro", true}, {"x.nob", true},
        {"x.rvi", true}, {"x.rvm", true}, {"x.rvr", true}, {"x.vl2", true}, {"x.zip", true},
        {"x.pac", false}, {"x.mgz", false}, {"x.pk3.bak", false}, {"pk3", false}, {"", false}};
    for (const auto& [name, expected] : byName) EXPECT_EQ(driver.IsFormat(name, 0), expected) << name;
    const std::pair<std::string, bool> byContent[] = {{zip, true},
                                                      {dir / "data.pac", true},
                                                      {dir / "text.zip", false},
                                                      {dir / "short.zip", false},
                                                      {dir / "missing.zip", false}};
    for (const auto& [name, expected] : byContent) EXPECT_EQ(driver.IsFormat(name, 1), expected) << name;
}

TEST_F(ZipDriver, ListsFileMembersAsUnzipSeesThem) {
    const std::string zip = Sample();
    std::vector<std::string> expected;
    for (const std::string& name : UnzipNames(zip)) {
        // unzip lists folders with a slash at the end; the driver is expected to leave them out.
        if (name.back() != '/') expected.push_back(name);
    }
    // These two checks are about the sample itself: without a folder member in it, the test could
    // not show that folders are skipped.
    ASSERT_EQ(expected.size(), SampleFiles().size());
    ASSERT_NE(UnzipNames(zip).size(), expected.size()) << "the sample should hold a folder member";

    const auto entries = driver.List(zip, 1);
    EXPECT_TRUE(ProgressLog().empty()) << "the progress callback is not called";
    ASSERT_EQ(entries.size(), expected.size());
    // With five files, i = 0 looks at entries[4] and expects offset 1, while i = 4 looks at
    // entries[0] and expects offset 5. Skipped folders take no number.
    for (std::size_t i = 0; i < expected.size(); ++i) {
        // Entries come out last listed first; Offset numbers them in archive order.
        const Entry& e = entries[expected.size() - 1 - i];
        const std::string content = UnzipContent(zip, expected[i]);
        EXPECT_EQ(e.name, expected[i]);
        EXPECT_EQ(e.offset, static_cast<int64_t>(i + 1)) << e.name;
        EXPECT_EQ(e.size, static_cast<int64_t>(content.size())) << e.name;
        EXPECT_EQ(static_cast<uint32_t>(e.dataX), Crc32(content)) << e.name;
        EXPECT_EQ(e.dataY, 0);
    }
    // List has taken all entries, so one more call must give the blank entry that marks an empty
    // queue.
    EXPECT_EQ(driver.GetEntry(), Entry{});

    const CurrentDriverInfo c = driver.GetCurrentDriverInfo();
    EXPECT_EQ(c.SlashNames, 1);
    EXPECT_EQ(Text(c.Separator), "/");
    EXPECT_EQ(Text(c.Format), "ZIP");
    EXPECT_EQ(c.FileHandle, 0);
    EXPECT_EQ(c.ExtractByDriver, 1);
    // Closing clears the separator and the format name, while SlashNames keeps its value.
    driver.CloseFormat();
    const CurrentDriverInfo closed = driver.GetCurrentDriverInfo();
    EXPECT_EQ(closed.Separator.length, 0);
    EXPECT_EQ(closed.Format.length, 0);
    EXPECT_EQ(closed.SlashNames, 1);
}

TEST_F(ZipDriver, ExtractsEveryMemberByteForByte) {
    // Deflated, stored and bzip2 members. The length of the option string (0, 2 or 8) names the
    // archive and folders, so a further option needs a length of its own, or it would share them
    // with an earlier round.
    for (const std::string options : {"", "-0", "-Z bzip2"}) {
        const std::string zip = Sample("sample" + std::to_string(options.size()) + ".zip", options);
        // A new output file, and one the host reserved by creating it empty.
        const std::string out = OutFolder("out" + std::to_string(options.size()));
        const std::string reserved = OutFolder("reserved" + std::to_string(options.size()));
        std::vector<std::string> written;
        for (const Entry& e : driver.List(zip, 1)) {
            // Members from different folders all go into one output folder, which works because no
            // two sample files have the same base name.
            const std::string base = fs::path(e.name).filename().string();
            const std::string expected = UnzipContent(zip, e.name);
            ASSERT_TRUE(driver.ExtractFile(out + "/" + base, e)) << e.name << " " << options;
            EXPECT_EQ(ReadText(out + "/" + base), expected) << e.name << " " << options;
            WriteFile(reserved + "/" + base, std::string());
            ASSERT_TRUE(driver.ExtractFile(reserved + "/" + base, e)) << e.name << " " << options;
            EXPECT_EQ(ReadText(reserved + "/" + base), expected) << e.name << " " << options;
            written.push_back(base);
        }
        // Closed before the folders are compared, since a private folder kept for further members
        // would show up in the trees.
        driver.CloseFormat();
        std::sort(written.begin(), written.end());
        EXPECT_EQ(TreeOf(out), written) << "nothing else is left in the output folder";
        EXPECT_EQ(TreeOf(reserved), written) << "nothing else is left in the output folder";
    }
}

// What users run: qrx on a ZIP-family archive under a game's own extension.
TEST_F(ZipDriver, QrxListsAndExtractsZipFamilyArchives) {
    const std::string pk3 = Sample("maps.pk3");
    const std::string qrx = Quote(std::string(QRX_TEST_BIN_DIR) + "/qrx");
    // The qualified name is needed: inside a fixture, plain Run would find the member function of
    // testing::Test, which hides the helper.
    const CommandResult list = qrx::test::Run(qrx + " list --json " + Quote(pk3));
    ASSERT_EQ(list.exitCode, 0);
    EXPECT_NE(list.output.find("\"driver\": \"zipwrap\""), std::string::npos) << list.output;
    for (const auto& [name, content] : SampleFiles()) {
        // The surrounding quotes make this match a whole JSON string, not a part of a longer name.
        EXPECT_NE(list.output.find("\"" + name + "\""), std::string::npos) << name;
    }
    const std::string out = dir / "qrx-out";
    ASSERT_EQ(qrx::test::Run(qrx + " extract --quiet -o " + Quote(out) + " " + Quote(pk3)).exitCode, 0);
    // Here the full member name is used, so a/b/c.txt must have been written with its folders.
    for (const auto& [name, content] : SampleFiles()) EXPECT_EQ(ReadText(out + "/" + name), content) << name;
}

// Hosts may change the current folder and pass names relative to it.
TEST_F(ZipDriver, RelativeOutputNamesAndTheCurrentFolderMayChangeBetweenCalls) {
    const std::string zip = Sample();
    const std::string out1 = OutFolder("one");
    const std::string out2 = OutFolder("two");
    const auto entries = driver.List(zip, 1);
    // Dereferences the result without a check, so it may be asked only for names that the sample
    // holds.
    auto entry = [&](const std::string& name) {
        return *std::find_if(entries.begin(), entries.end(), [&](const Entry& e) { return e.name == name; });
    };
    // The current folder belongs to the whole process and must be put back. The checks up to that
    // point are EXPECT, not ASSERT, because a failed ASSERT would leave the function before the
    // folder is restored.
    const fs::path start = fs::current_path();
    fs::current_path(out1);
    EXPECT_TRUE(driver.ExtractFile("c.txt", entry("a/b/c.txt")));
    fs::current_path(out2);
    EXPECT_TRUE(driver.ExtractFile("top.txt", entry("top.txt")));
    // Going back to the first folder shows that each name is resolved at its own call: a driver
    // that kept the folder of an earlier call would write top.txt into "two" again and leave it
    // missing here.
    fs::current_path(out1);
    EXPECT_TRUE(driver.ExtractFile("top.txt", entry("top.txt")));
    fs::current_path(start);
    driver.CloseFormat();
    EXPECT_EQ(TreeOf(out1), (std::vector<std::string>{"c.txt", "top.txt"}));
    EXPECT_EQ(TreeOf(out2), std::vector<std::string>{"top.txt"});
    EXPECT_EQ(ReadText(out1 + "/c.txt"), "the c file\n");
}

TEST_F(ZipDriver, ExtractsToAnotherNameWithoutTouchingTheMembersNamesake) {
    const std::string zip = Sample();
    const std::string out = OutFolder();
    // The member's own base name is c.txt, so a driver that let the library write straight into
    // this folder would overwrite this file.
    WriteFile(out + "/c.txt", std::string("an unrelated file"));
    WriteFile(out + "/other.txt", std::string("replaced"));
    const auto entries = driver.List(zip, 1);
    const auto c = std::find_if(entries.begin(), entries.end(), [](const Entry& e) { return e.name == "a/b/c.txt"; });
    ASSERT_NE(c, entries.end());
    ASSERT_TRUE(driver.ExtractFile(out + "/other.txt", *c));
    EXPECT_EQ(ReadText(out + "/other.txt"), "the c file\n");
    EXPECT_EQ(ReadText(out + "/c.txt"), "an unrelated file");
    // The member went through a folder beside the output that only we may
    // enter, kept empty for the next member.
    int privateFolders = 0;
    for (const auto& item : fs::directory_iterator(out)) {
        if (!item.is_directory()) continue;
        ++privateFolders;
        struct stat st;
        // lstat looks at the entry itself, so a link to some other folder could not pass for the
        // private one.
        ASSERT_EQ(::lstat(item.path().c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0700u);
        EXPECT_TRUE(fs::is_empty(item.path()));
    }
    // Exactly one, and counted before CloseFormat, which is expected to remove it.
    EXPECT_EQ(privateFolders, 1);
    // The plain case: the output file has the member's own name.
    const std::string out2 = OutFolder("out2");
    ASSERT_TRUE(driver.ExtractFile(out2 + "/c.txt", *c));
    EXPECT_EQ(ReadText(out2 + "/c.txt"), "the c file\n");
    driver.CloseFormat();
    // Both folders are checked after closing: the private folder is gone from the first, although
    // the last extraction went to the second.
    EXPECT_EQ(TreeOf(out), (std::vector<std::string>{"c.txt", "other.txt"}));
    EXPECT_EQ(TreeOf(out2), (std::vector<std::string>{"c.txt"}));
}

TEST_F(ZipDriver, PacAndMgzAreListedOnlyByContent) {
    const std::string zip = Sample();
    for (const std::string name : {"data.pac", "data.mgz"}) {
        fs::copy_file(zip, dir / name);
        EXPECT_FALSE(driver.IsFormat(dir / name, 0));
        // With 0 the name decides and .pac or .mgz does not qualify, giving -1. With 1 the result
        // is the number of file members, five for the sample, with folders not counted.
        EXPECT_EQ(driver.ReadFormat(dir / name, 0), -1) << name;
        EXPECT_EQ(driver.ReadFormat(dir / name, 1), static_cast<int32_t>(SampleFiles().size())) << name;
        driver.CloseFormat();
        // ReadFormat queues entries that nobody has taken here; this empties the queue before the
        // next name is tried.
        while (driver.GetEntry() != Entry{}) {
        }
    }
}

TEST_F(ZipDriver, RefusesWhatIsNoReadableArchive) {
    const std::string zip = Sample();
    WriteFile(dir / "text.pk3", std::string("just some text"));
    const auto bytes = ReadFile(zip);
    // The first 200 bytes still begin with a local header but lack the directory at the end, so
    // the content test passes and the library has to refuse.
    WriteFile(dir / "cut.zip", std::vector<uint8_t>(bytes.begin(), bytes.begin() + 200));
    WriteFile(dir / "text.txt", std::string("just some text"));

    ExpectRefused(driver.ReadFormat(dir / "text.pk3", 1), kRefusedGames, kNoLocalHeader);  // content test
    ExpectRefused(driver.ReadFormat(dir / "text.pk3", 0), kRefusedGames, kLibraryError);
    ExpectRefused(driver.ReadFormat(dir / "cut.zip", 1), kRefusedGames, kLibraryError);
    EXPECT_EQ(driver.ReadFormat(dir / "missing.zip", 0), -2);
    EXPECT_EQ(driver.ReadFormat(dir / "missing.zip", 1), -2);
    // The extension .txt does not qualify, so the result is -1 and not the -3 of a file that was
    // tried.
    EXPECT_EQ(driver.ReadFormat(dir / "text.txt", 0), -1);

    // A refusal after a listing whose entries were never taken leaves none.
    ASSERT_GT(driver.ReadFormat(zip, 1), 0);
    EXPECT_EQ(driver.GetErrorDetail(), "");  // a listing starts without the earlier reason
    EXPECT_EQ(driver.GetFormatTitle(), "ZIP archive");
    // ExpectRefused also asks for an entry, so it would notice any that the listing above had left
    // queued.
    ExpectRefused(driver.ReadFormat(dir / "cut.zip", 1), kRefusedGames, kLibraryError);
    EXPECT_EQ(driver.GetFormatTitle(), "");
}

TEST_F(ZipDriver, UndecodableMembersLeaveNoFile) {
    // A member larger than one write, so a late CRC failure follows written data.
    std::string noise(3 << 20, '\0');
    // A generator with a fixed start gives the same bytes on every run. The unsigned product wraps
    // at 32 bits and the top byte is used; the first one is 0xD3. Such data hardly repeats, unlike
    // the text sample.
    uint32_t x = 12345;
    for (char& c : noise) c = static_cast<char>((x = x * 1103515245 + 12345) >> 24);
    MakeTree(dir / "noise", {{"m.bin", noise}});
    // Members under 1 MiB are decoded whole before anything is written.
    MakeTree(dir / "text", {{"m.bin", SampleFiles().at("big.txt").substr(0, 20000)}});

    // A null damage leaves the archive as zip made it; the encrypted case needs no more than its
    // option.
    struct Case {
        const char* what;
        const char* tree;
        std::string options;
        void (*damage)(const std::string& archive);
        const char* reason;  // what GetErrorDetail says
    };
    const char* badData = "the member's data is damaged or its CRC differs";
    // With -0 the data is stored as it is, so a flipped byte shows up only in the CRC. Offset 200
    // from the end lies before the directory and end record, and offset 100 lies behind the local
    // header, so both hit member data and leave the listing intact. Method 97 is one the library
    // cannot decode.
    const Case cases[] = {
        {"encrypted", "text", "-P secret", nullptr, "the member is encrypted and no right password was given"},
        {"bad CRC", "noise", "-0", [](const std::string& a) { FlipByte(a, fs::file_size(a) - 200); }, badData},
        {"bad CRC, small member", "text", "-0", [](const std::string& a) { FlipByte(a, 100); }, badData},
        {"unsupported method", "text", "", [](const std::string& a) { PatchMethod(a, 97); },
         "the member's compression or encryption is not supported"},
        {"corrupt deflate data", "text", "", [](const std::string& a) { FlipByte(a, 100); }, badData},
    };
    for (const Case& c : cases) {
        const std::string zip = dir / (std::string(c.what) + ".zip");
        ZipFolder(dir / c.tree, zip, c.options);
        if (c.damage) c.damage(zip);
        const std::string out = OutFolder(std::string("out-") + c.what);
        const auto entries = driver.List(zip, 1);
        // Each kind of damage spares the directory's structure, so the member is still listed and
        // the failure must come from extraction.
        ASSERT_EQ(entries.size(), 1u) << c.what;
        EXPECT_FALSE(driver.ExtractFile(out + "/m.bin", entries[0])) << c.what;
        EXPECT_EQ(driver.GetErrorDetail(), c.reason) << c.what;
        EXPECT_TRUE(TreeOf(out).empty()) << c.what;
        // An existing output file stays as it was, an empty (reserved) one too.
        WriteFile(out + "/m.bin", std::string());
        EXPECT_FALSE(driver.ExtractFile(out + "/m.bin", entries[0])) << c.what;
        EXPECT_EQ(ReadText(out + "/m.bin"), "") << c.what;
        // Third state of the output after "absent" and "empty": a file with content, which must
        // survive the failed attempt.
        WriteFile(out + "/m.bin", std::string("old"));
        EXPECT_FALSE(driver.ExtractFile(out + "/m.bin", entries[0])) << c.what;
        EXPECT_EQ(driver.GetErrorDetail(), c.reason) << c.what;  // through the private folder too
        EXPECT_EQ(ReadText(out + "/m.bin"), "old") << c.what;
        // Compared while the archive is still open, so a failed extraction may not leave even its
        // private folder behind.
        EXPECT_EQ(TreeOf(out), std::vector<std::string>{"m.bin"}) << c.what;
    }
}

TEST_F(ZipDriver, ExtractionFailsForNamesThatAreNoFileMember) {
    const std::string zip = Sample();
    const std::string out = OutFolder();
    // Opening is enough here. The entries below carry nothing but a name, so the driver has to
    // find the member by that name.
    ASSERT_GT(driver.ReadFormat(zip, 1), 0);
    // "a/" is stored as a folder member, but "a/b" without its slash matches nothing. The empty
    // name is reported like a folder.
    const std::pair<std::string, std::string> names[] = {
        {"no/such.txt", "the archive has no such member"},
        {"a/", "a folder member holds no data"},
        {"a/b", "the archive has no such member"},
        {"", "a folder member holds no data"},
    };
    for (const auto& [name, reason] : names) {
        EXPECT_FALSE(driver.ExtractFile(out + "/x", Entry{.name = name})) << name;
        EXPECT_EQ(driver.GetErrorDetail(), reason) << name;
    }
    // A missing output folder is an error; the driver must not create it.
    EXPECT_FALSE(driver.ExtractFile(out + "/no/such/x", Entry{.name = "a/b/c.txt"}));
    EXPECT_EQ(driver.GetErrorDetail(), "cannot open the output folder: No such file or directory");
    EXPECT_TRUE(TreeOf(out).empty());
    // A name that only matches a member in another case is written under the
    // member's own name, which is not the one asked for: no success claimed
    // for an output file left empty.
    WriteFile(out + "/reserved", std::string());
    EXPECT_FALSE(driver.ExtractFile(out + "/reserved", Entry{.name = "A/B/C.TXT"}));
    EXPECT_EQ(ReadText(out + "/reserved"), "");
    // Nor for a free output of the asked name, beside which the member's own
    // name must not appear.
    EXPECT_FALSE(driver.ExtractFile(out + "/C.TXT", Entry{.name = "A/B/C.TXT"}));
    // Neither C.TXT nor the member's own c.txt may be there, only the empty file that was planted.
    EXPECT_EQ(TreeOf(out), std::vector<std::string>{"reserved"});
}

TEST_F(ZipDriver, MemberNamesNeverWriteOutsideTheOutputFolder) {
    // Names that climb with slashes or backslashes, start at the root or a drive, or end in dots.
    // They need MakeZipWithNames, which stores them exactly as given.
    const std::vector<std::pair<std::string, std::string>> members = {
        {"../up.txt", "up"},           {"../../x/up2.txt", "up2"},      {"/abs/root.txt", "root"},
        {"..\\..\\win.txt", "win"},     {"dir\\back.txt", "back"},       {"a/..", "dots"},
        {"..", "bare dots"},           {"C:\\drive.txt", "drive"}};
    const std::string zip = dir / "hostile.zip";
    MakeZipWithNames(zip, members);
    // Three levels deep, so that a climbing name would still land where the last check can see it:
    // from here ../../x/up2.txt leads to deep/x/up2.txt.
    fs::create_directories(dir.path() / "deep/er/out");
    const std::string out = dir / "deep/er/out";

    const auto entries = driver.List(zip, 1);
    ASSERT_EQ(entries.size(), members.size());
    std::vector<std::string> written;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        // Entries come last member first; reading them backwards makes i the index in members.
        const Entry& e = entries[entries.size() - 1 - i];
        EXPECT_EQ(e.name, members[i].first);
        const std::string outFile = out + "/" + std::to_string(i);
        // The last part of these two names is "..", which leaves no file name to write, so
        // extraction must fail. They are members 5 and 6, and those numbers are missing from the
        // expected tree.
        const bool dotsOnly = e.name == "a/.." || e.name == "..";
        EXPECT_EQ(driver.ExtractFile(outFile, e), !dotsOnly) << e.name;
        if (!dotsOnly) {
            EXPECT_EQ(ReadText(outFile), members[i].second) << e.name;
            written.push_back(std::to_string(i));
        }
    }
    driver.CloseFormat();
    std::sort(written.begin(), written.end());
    EXPECT_EQ(TreeOf(out), written);
    // Looks at the whole temporary folder, not just the output folder, so that a file written one
    // or two levels up would be found.
    EXPECT_EQ(TreeOf(dir.path().string()),
              (std::vector<std::string>{"deep", "deep/er", "deep/er/out", "deep/er/out/0", "deep/er/out/1",
                                        "deep/er/out/2", "deep/er/out/3", "deep/er/out/4", "deep/er/out/7",
                                        "hostile.zip"}));
}

// An updater may put a new archive in place while a host extracts the one it
// listed: each member written comes from the listed archive, or none is.
TEST_F(ZipDriver, AnArchiveReplacedAfterItsListingNeverGivesAnotherArchivesMembers) {
    constexpr int kMembers = 40;
    std::vector<std::pair<std::string, std::string>> listed, newer, sameSize;
    // Takes text by value and appends to that copy: numbered("m", 100, ".txt") gives "m100.txt".
    auto numbered = [](std::string text, int i, const char* end = "") { return text.append(std::to_string(i)) += end; };
    for (int i = 0; i < kMembers; ++i) {
        // Starting at 100 keeps every name at three digits, m100.txt to m139.txt, so all names
        // have the same length and sort in archive order.
        const std::string name = numbered("m", 100 + i, ".txt");
        listed.push_back({name, numbered("old archive, member ", i)});
        newer.push_back({name, numbered("the new archive's member ", i)});
        // "old" and "new" have the same length, so these texts are as long as the listed ones and
        // the size gives the change away nowhere; the texts in newer are five characters longer.
        sameSize.push_back({name, numbered("new archive, member ", i)});
    }
    // Without the proc file system the driver cannot name its descriptor to
    // the library; failing is then the only right answer to a replacement.
    const bool descriptorsNamed = fs::exists("/proc/self/fd");
    struct Case {
        const char* what;
        void (*replace)(const std::string& archive, const std::string& newArchive);
        bool listedBytes;  // the listed archive's members come out; else every extraction fails
    };
    // A rename leaves the listed file intact for whoever holds it open, so its members can still
    // come out. Rewriting in place changes that very file; its old bytes are gone, and every
    // extraction must fail.
    const Case cases[] = {
        {"renamed over", [](const std::string& a, const std::string& n) { fs::rename(n, a); }, descriptorsNamed},
        {"rewritten in place",
         [](const std::string& a, const std::string& n) { WriteFile(a, ReadFile(n)); }, false},
        {"rewritten in place, same size, later time",
         [](const std::string& a, const std::string& n) {
             WriteFile(a, ReadFile(n));
             // Sets access and modification time to a fixed value, so the changed time is certain
             // even if both writes fall within one clock step.
             const utimbuf later{2000000000, 2000000000};
             ASSERT_EQ(::utime(a.c_str(), &later), 0);
         },
         false},
    };
    for (const Case& c : cases) {
        const std::string tag = c.what;
        const std::string zip = dir / (tag + ".zip");
        const std::string next = dir / (tag + ".new.zip");
        MakeZipWithNames(zip, listed);
        // The case's label picks the replacement, so a label that contains "same size" gets the
        // texts of equal length.
        MakeZipWithNames(next, tag.find("same size") != std::string::npos ? sameSize : newer);
        const std::string out = OutFolder("out " + tag);
        const auto entries = driver.List(zip, 1);
        ASSERT_EQ(entries.size(), static_cast<std::size_t>(kMembers)) << tag;
        // One member before the replacement, as a host part way through.
        ASSERT_TRUE(driver.ExtractFile(out + "/first", entries.back())) << tag;
        // From here on the driver has the archive open and has already used it once, so what it
        // checked at the listing or first extraction no longer proves anything.
        c.replace(zip, next);
        for (std::size_t i = 0; i < entries.size(); ++i) {
            const Entry& e = entries[entries.size() - 1 - i];
            // Even members go straight to their own name, odd ones through the private folder.
            const std::string outFile = out + (i % 2 ? "/other-" : "/") + e.name;
            // i = 0 asks for m100.txt and i = 1 for other-m101.txt, so both ways of writing are
            // tried against every replacement.
            const bool written = driver.ExtractFile(outFile, e);
            EXPECT_EQ(written, c.listedBytes) << tag << " " << e.name;
            if (written) {
                EXPECT_EQ(ReadText(outFile), listed[i].second) << tag << " " << e.name;
            } else {
                // symlink_status does not follow links, so even a link that leads nowhere would
                // count as something left behind.
                EXPECT_FALSE(fs::exists(fs::symlink_status(outFile))) << tag << " " << e.name;
            }
        }
        driver.CloseFormat();
    }
}

// Outputs are regular files or names still free: a link at the output name
// is never followed nor written through, a pipe never waited on.
TEST_F(ZipDriver, OutputNamesHoldingAnythingButARegularFileAreRefused) {
    const std::string zip = dir / "one.zip";
    MakeZipWithNames(zip, {{"c.txt", "the member"}});
    const std::string outside = OutFolder("outside");
    WriteFile(outside + "/victim.txt", std::string("untouched"));
    // plant puts something at the output name and stillThere checks, without following links, that
    // it kept its kind.
    struct Case {
        const char* what;
        void (*plant)(const std::string& outside, const std::string& at);
        bool (*stillThere)(const std::string& at);
    };
    // The second link leads to a name that does not exist: opening it for writing would create
    // free.txt outside. Opening a pipe for writing without a reader would normally block, so a
    // driver that tried would hang the test.
    const Case cases[] = {
        {"link to a file outside",
         [](const std::string& o, const std::string& at) { fs::create_symlink(o + "/victim.txt", at); },
         [](const std::string& at) { return fs::is_symlink(at); }},
        {"link to a free name outside",
         [](const std::string& o, const std::string& at) { fs::create_symlink(o + "/free.txt", at); },
         [](const std::string& at) { return fs::is_symlink(at); }},
        {"pipe without a reader",
         [](const std::string&, const std::string& at) { ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0); },
         [](const std::string& at) { return fs::is_fifo(fs::symlink_status(at)); }},
        {"folder", [](const std::string&, const std::string& at) { fs::create_directory(at); },
         [](const std::string& at) { return fs::is_directory(fs::symlink_status(at)); }},
    };
    const auto entries = driver.List(zip, 1);
    ASSERT_EQ(entries.size(), 1u);
    int n = 0;
    for (const Case& c : cases) {
        // The member's own name takes the direct way, another name the private folder.
        for (const std::string name : {"c.txt", "other.txt"}) {
            // Counting n up gives each of the eight pairs of case and name a new folder, so
            // nothing planted earlier can be in the way.
            const std::string out = OutFolder("out" + std::to_string(n++));
            c.plant(outside, out + "/" + name);
            EXPECT_FALSE(driver.ExtractFile(out + "/" + name, entries[0])) << c.what << " " << name;
            EXPECT_TRUE(c.stillThere(out + "/" + name)) << c.what << " " << name;
            // Nothing but what was planted: no file of the member, no private folder left.
            std::vector<std::string> names;
            for (const auto& item : fs::directory_iterator(out)) names.push_back(item.path().filename());
            EXPECT_EQ(names, std::vector<std::string>{name}) << c.what << " " << name;
        }
    }
    driver.CloseFormat();
    // A free.txt in this list would mean that a link had been written through.
    EXPECT_EQ(TreeOf(outside), std::vector<std::string>{"victim.txt"});
    EXPECT_EQ(ReadText(outside + "/victim.txt"), "untouched");
}

// A central directory that lies outside the file, or is cut short, is damage;
// the archive is not an empty one.
TEST_F(ZipDriver, DirectoriesOutsideTheFileOrCutShortAreRefused) {
    // The members end at 95, the directory at 197 and the file at 219; the damage below is worked
    // out from these places.
    const StoredZip zip = MakeStoredZip({{"a.txt", "first member"}, {"b.txt", "second member"}});
    // Writes value in little-endian order into a copy, so each case starts from the undamaged
    // bytes. With width 4, 1219 becomes C3 04 00 00.
    auto patched = [&](std::size_t at, uint32_t value, int width) {
        std::vector<uint8_t> b = zip.bytes;
        for (int i = 0; i < width; ++i) b[at + i] = static_cast<uint8_t>(value >> (8 * i));
        return b;
    };
    // Clears both 16-bit entry counts. The end record then describes an empty archive, and only
    // the impossible offset tells that it is damaged.
    auto withoutEntries = [&](std::vector<uint8_t> b) {
        for (const std::size_t at : {kEndEntriesOnDiskAt, kEndEntriesAt}) b[zip.endAt + at] = b[zip.endAt + at + 1] = 0;
        return b;
    };
    const auto size = static_cast<uint32_t>(zip.bytes.size());
    // 95 + 102 / 2 = 146, which is just behind the first of two records of 51 bytes.
    const std::size_t halfDirectory = zip.centralAt + (zip.endAt - zip.centralAt) / 2;
    // 146 bytes plus the end record of 22 give a file of 168 bytes, while the record still claims
    // a directory from 95 to 197.
    std::vector<uint8_t> cutInside(zip.bytes.begin(), zip.bytes.begin() + halfDirectory);
    cutInside.insert(cutInside.end(), zip.bytes.begin() + zip.endAt, zip.bytes.end());
    // The size case claims 219 bytes from offset 95, which runs past the end record at 197. In the
    // last case the directory starts 10 bytes before the end record, too few for a record's 46
    // fixed bytes.
    const std::pair<const char*, std::vector<uint8_t>> cases[] = {
        {"file ends inside the directory",
         std::vector<uint8_t>(zip.bytes.begin(), zip.bytes.begin() + halfDirectory)},
        {"directory cut, end record kept", cutInside},
        {"directory offset past the end", patched(zip.endAt + kEndDirectoryOffsetAt, size + 1000, 4)},
        {"directory offset past the end, no entries",
         withoutEntries(patched(zip.endAt + kEndDirectoryOffsetAt, size + 1000, 4))},
        {"directory size past the end record", patched(zip.endAt + kEndDirectorySizeAt, size, 4)},
        {"first record cut by the end record", patched(zip.endAt + kEndDirectoryOffsetAt,
                                                       static_cast<uint32_t>(zip.endAt - 10), 4)},
    };
    WriteFile(dir / "whole.zip", zip.bytes);
    // Shows that the handmade archive is good, so the refusals below come from the damage and not
    // from the builder.
    ASSERT_EQ(driver.List(dir / "whole.zip", 1).size(), 2u) << "the undamaged archive lists";
    for (const auto& [what, bytes] : cases) {
        const std::string path = dir / (std::string(what) + ".zip");
        WriteFile(path, bytes);
        // The start of the file is never damaged, so the content test passes and both ways must
        // end with the library's reason.
        for (const uint8_t deep : {1, 0}) {
            // ExpectRefused prints no case name of its own; the trace adds it to its failures.
            SCOPED_TRACE(std::string(what) + (deep ? ", by content" : ", by name"));
            ExpectRefused(driver.ReadFormat(path, deep), kRefusedGames, kLibraryError);
        }
    }
}

TEST_F(ZipDriver, SizesOfZip64MembersAreNotCut) {
    // 5,368,709,120 bytes. Cut to 32 bits this would be 1,073,741,824, a believable 1 GiB, so only
    // an exact comparison shows the loss.
    constexpr uint64_t kFiveGiB = 5ull << 30;
    WriteFile(dir / "big.zip", Zip64Listing("huge.bin", kFiveGiB));
    const auto entries = driver.List(dir / "big.zip", 1);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].name, "huge.bin");
    EXPECT_EQ(entries[0].size, static_cast<int64_t>(kFiveGiB));
}

}  // namespace
}  // namespace qrx::test
