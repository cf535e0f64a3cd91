/*
 * Builds language files in memory, breaks some of them, and checks what ReadLanguageFile makes of
 * them. The fixture writes the bytes to a temporary file, reads it back and returns the filled
 * table together with the console text. Version 3 and version 1 files are both covered, as are
 * crypted, compressed, truncated and damaged ones. The outcome shows in three places that must
 * agree: Loaded, Entries and the console lines.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "lib_QLNG.h"
#include "qlng_fixture.h"
#include "temp_dir.h"

namespace qrx::test {
namespace {

using langcompare::LngTab;

// One read's outcome, returned by value so that a test can hold it while it reads the next file.
struct Read {
    LngTab table;
    std::string console;
};

class LanguageReader : public ::testing::Test {
protected:
    TempDir dir;
    // Reuses the name x.lng for each input, so a result must not depend on the file after the
    // call.
    Read ReadBytes(const std::vector<uint8_t>& bytes) {
        WriteFile(dir / "x.lng", bytes);
        return ReadPath(dir / "x.lng");
    }
    Read ReadPath(const std::string& path) {
        Read r;
        // Without this entry, the checks for an empty table after a refused file would pass even
        // if the reader never cleared it.
        r.table.Entries.push_back({"stale", "entry"});  // the reader starts from an empty table
        std::ostringstream out;
        langcompare::ReadLanguageFile(path, r.table, out);
        r.console = out.str();
        return r;
    }
};

TEST_F(LanguageReader, Version3KeepsHeaderTextsAndPaddedIdentifiers) {
    QlngV3 f;
    // The length is given because a string built from the bare literal would stop at the NUL.
    f.programId = std::string("Q\0", 2);
    // Nine bytes: "Auth", a NUL and "junk". A header text ends at its first NUL, so "Auth" is
    // expected below.
    f.texts = {"English", std::string("Auth\0junk", 9), "", "c"};
    // Version 3 identifiers are six bytes wide and kept whole: "AB" comes back with four NULs
    // after it, and the NUL inside "X\0Y" stays.
    f.entries = {{"ABCDEF", "first value"}, {"AB", ""}, {std::string("X\0Y", 3), "v"}};
    const auto r = ReadBytes(BuildQlngV3(f));
    EXPECT_EQ(r.console,
              " + Reading header... OK\n"
              " + Reading extended header... OK\n"
              " + Loading language data... OK (3 entries)\n"
              " + Closing file... OK\n");
    const auto& t = r.table;
    EXPECT_EQ(t.Loaded, 1);
    EXPECT_EQ(t.NoValues, 0);
    EXPECT_EQ(t.LngVersion, 3);
    EXPECT_EQ(t.ProgramID, std::string("Q\0", 2));  // both bytes, whatever they are
    // The test sets neither this version nor the two header values below, so they are what the
    // fixture writes by default.
    EXPECT_EQ(t.ProgramVersion, 5);
    EXPECT_EQ(t.HeaderValue16, 0x1234);
    EXPECT_EQ(t.HeaderValue32, 0xCAFEF00Du);
    EXPECT_EQ(t.ExtHeader.Texts, (std::array<std::string, 4>{"English", "Auth", "", "c"}));
    EXPECT_EQ(t.EntryCount, 3);
    ASSERT_EQ(t.Entries.size(), 3u);
    EXPECT_EQ(t.Entries[0].ID, "ABCDEF");
    EXPECT_EQ(t.Entries[0].Value, "first value");
    EXPECT_EQ(t.Entries[1].ID, std::string("AB\0\0\0\0", 6));
    EXPECT_EQ(t.Entries[1].Value, "");
    EXPECT_EQ(t.Entries[2].ID, std::string("X\0Y\0\0\0", 6));
}

TEST_F(LanguageReader, Version1ReadsValuesThroughTheIndex) {
    QlngV1 f;
    f.programId = std::string("Q\0", 2);
    // Here an identifier ends at its first NUL, so "AB\0Z" becomes "AB", where version 3 would
    // keep all six bytes.
    f.entries = {{"ABCDEF", "one"}, {std::string("AB\0Z", 4), "second"}};
    const auto r = ReadBytes(BuildQlngV1(f));
    EXPECT_EQ(r.console,
              " + Reading header... OK\n"
              " + Reading old header (QLNG v1)... OK (Footer v2 / QLNGC v2.0)\n"
              " + Loading language data... OK (2 entries)\n"
              " + Closing file... OK\n");
    const auto& t = r.table;
    EXPECT_EQ(t.Loaded, 1);
    EXPECT_EQ(t.LngVersion, 1);
    EXPECT_EQ(t.ProgramID, "Q");  // ends at its NUL
    EXPECT_EQ(t.ProgramVersion, 4);
    // Version 1 supplies neither of these two header values, and they read as 0.
    EXPECT_EQ(t.HeaderValue16, 0);
    EXPECT_EQ(t.HeaderValue32, 0u);
    ASSERT_EQ(t.Entries.size(), 2u);
    EXPECT_EQ(t.Entries[0].ID, "ABCDEF");
    EXPECT_EQ(t.Entries[0].Value, "one");
    EXPECT_EQ(t.Entries[1].ID, "AB");
    EXPECT_EQ(t.Entries[1].Value, "second");
}

TEST_F(LanguageReader, Version1FooterTexts) {
    // The two bytes are looked up separately. An unknown compiler byte such as 5 leaves an empty
    // name after the slash, while an unknown footer byte such as 7 drops the whole bracket, even
    // with the known compiler byte 20.
    const struct {
        uint8_t footer, compiler;
        const char* line;
    } cases[] = {
        {6, 1, "OK (Footer v1 / QLNGC v1.0)"},
        {11, 20, "OK (Footer v1.1 / QLNGC v2.0)"},
        {14, 99, "OK (Footer v2 / QLNGC v1.1/v1.2)"},
        {21, 1, "OK (Footer v2.1 / QLNGC v1.0)"},
        {14, 5, "OK (Footer v2 / )"},
        {7, 20, "OK"},
    };
    for (const auto& c : cases) {
        QlngV1 f;
        f.footerByte = c.footer;
        f.compilerByte = c.compiler;
        const auto r = ReadBytes(BuildQlngV1(f));
        // The braces turn the bytes into int for the failure message; a uint8_t would be printed
        // as a character.
        EXPECT_EQ(r.console,
                  std::string(" + Reading header... OK\n + Reading old header (QLNG v1)... ") + c.line +
                      "\n + Loading language data... OK (0 entries)\n + Closing file... OK\n")
            << int{c.footer} << "/" << int{c.compiler};
        // These bytes affect only the printed text: unknown ones do not stop the load.
        EXPECT_EQ(r.table.Loaded, 1);
    }
}

TEST_F(LanguageReader, CryptedVersion1KeepsIdentifiersOnly) {
    QlngV1 f;
    // A nonzero scramble makes the file a crypted one.
    f.scramble = 0x55AA;
    f.entries = {{"ONE", "scrambled"}, {"TWO", "bytes"}};
    const auto r = ReadBytes(BuildQlngV1(f));
    EXPECT_EQ(r.console,
              " + Reading header... OK\n"
              " + Reading old header (QLNG v1)... OK (Footer v2 / QLNGC v2.0)\n"
              " - This file is a crypted QLNG v1 file.\n"
              "   This program cannot decrypt old QLNG v1/v2 files.\n"
              "   Report won't include value comparison.\n"
              " + Loading language data... OK (2 entries)\n"
              " + Closing file... OK\n");
    // A crypted file still counts as loaded. NoValues is what tells the comparison to leave the
    // values out.
    EXPECT_EQ(r.table.Loaded, 1);
    EXPECT_EQ(r.table.NoValues, 1);
    ASSERT_EQ(r.table.Entries.size(), 2u);
    EXPECT_EQ(r.table.Entries[1].ID, "TWO");
    EXPECT_EQ(r.table.Entries[1].Value, "");
}

TEST_F(LanguageReader, RefusedFiles) {
    auto badSignature = BuildQlngV3({});
    // Byte 4 is the last of the five signature bytes, normally 0x1A; the version follows in byte
    // 5.
    badSignature[4] = 0x1B;
    auto version2 = BuildQlngV3({});
    version2[5] = 2;
    QlngV1 compressed;
    compressed.compressed = 1;
    compressed.entries = {{"ONE", "x"}};
    // A refused file has already been opened, so the closing line is expected after each refusal.
    const std::string closing = " + Closing file... OK\n";
    const struct {
        const char* what;
        std::vector<uint8_t> bytes;
        std::string console;
    } cases[] = {
        {"bad signature", badSignature,
         " + Reading header... OK\n - This is not a valid Morvane Language file.\n" + closing},
        {"version 2", version2,
         " + Reading header... OK\n - Unsupported version of Morvane Language file. (version 2)\n" + closing},
        {"compressed v1", BuildQlngV1(compressed),
         " + Reading header... OK\n + Reading old header (QLNG v1)... OK (Footer v2 / QLNGC v2.0)\n"
         " - This file identify as a compressed QLNG v1 file.\n"
         "   Compression is broken in QLNG v1 file. Aborting.\n" + closing},
        {"empty file", {},
         " + Reading header... OK\n - This is not a valid Morvane Language file.\n" + closing},
        // Missing header bytes read as 0: the version is 0.
        {"signature only", {'Q', 'L', 'N', 'G', 0x1A},
         " + Reading header... OK\n - Unsupported version of Morvane Language file. (version 0)\n" + closing},
    };
    for (const auto& c : cases) {
        const auto r = ReadBytes(c.bytes);
        EXPECT_EQ(r.console, c.console) << c.what;
        EXPECT_EQ(r.table.Loaded, 0) << c.what;
        EXPECT_TRUE(r.table.Entries.empty()) << c.what;
    }
}

TEST_F(LanguageReader, MissingFileOrFolder) {
    // A folder is reported just like a missing file, and no closing line follows because nothing
    // was opened.
    for (const std::string& path : {dir / "none.lng", dir.path().string()}) {
        const auto r = ReadPath(path);
        EXPECT_EQ(r.console, " - File not found!\n") << path;
        EXPECT_EQ(r.table.Loaded, 0);
        EXPECT_TRUE(r.table.Entries.empty());
    }
}

TEST_F(LanguageReader, CountsBeyondTheFileEndWhereTheFileEnds) {
    QlngV3 v3;
    v3.entries = {{"ONE", "1"}, {"TWO", "a longer value"}};
    // The claimed count must not be trusted for a loop or an allocation: reading stops at the end
    // of the data, and EntryCount becomes the number really read, 2.
    v3.countOverride = 0xFFFFFFFF;
    auto bytes = BuildQlngV3(v3);
    // "a longer value" has 14 characters and ends the file, so cutting 4 bytes leaves the 10 of "a
    // longer v".
    bytes.resize(bytes.size() - 4);  // the last value is cut short
    auto r = ReadBytes(bytes);
    EXPECT_EQ(r.table.Loaded, 1);
    EXPECT_EQ(r.table.EntryCount, 2);
    ASSERT_EQ(r.table.Entries.size(), 2u);
    EXPECT_EQ(r.table.Entries[1].Value, "a longer v");
    EXPECT_NE(r.console.find("OK (2 entries)"), std::string::npos);

    // A version 1 index that claims more records than the file holds.
    QlngV1 v1;
    v1.entries = {{"ONE", "1"}};
    bytes = BuildQlngV1(v1);
    // Bytes 21 to 24 hold the number of index records, here raised to 0xFFFFFFFF.
    bytes[21] = bytes[22] = bytes[23] = bytes[24] = 0xFF;
    r = ReadBytes(bytes);
    EXPECT_EQ(r.table.Loaded, 1);
    EXPECT_EQ(r.table.Entries.size(), 2u);  // the real record, then one made of the footer bytes
    EXPECT_EQ(r.table.Entries[0].Value, "1");
}

TEST_F(LanguageReader, Version1ValuesThatTakeMoreThanTheFileAreRefused) {
    // Many index records all pointing at the same large value.
    const std::string value(1000, 'v');
    QlngV1 f;
    // Only the first record gets the 1000-byte value, which keeps the file small until the records
    // are redirected.
    for (int i = 0; i < 20; ++i) f.entries.push_back({"ID" + std::to_string(i), i == 0 ? value : ""});
    auto bytes = BuildQlngV1(f);
    // Bytes 17 and 18 are the low half of the index position, low byte first, which is enough for
    // a file this small. The position counts from 1, hence the "- 1" below: a stored 1040 would
    // mean bytes[1039].
    const uint32_t indexAt = bytes[17] | bytes[18] << 8;
    for (int i = 1; i < 20; ++i) {
        // Records are 12 bytes long: six for the identifier, then six that locate the value.
        const std::size_t record = indexAt - 1 + 12 * i;
        // Copies the locating half of record 0 into record i. All 20 records then claim the same
        // 1000 bytes, 20000 in total, far more than the file holds.
        std::copy(bytes.begin() + indexAt - 1 + 6, bytes.begin() + indexAt - 1 + 12, bytes.begin() + record + 6);
    }
    const auto r = ReadBytes(bytes);
    EXPECT_EQ(r.table.Loaded, 0);
    // The refusal comes while the data is being loaded, yet no partial table may remain.
    EXPECT_TRUE(r.table.Entries.empty());
    EXPECT_EQ(r.console,
              " + Reading header... OK\n"
              " + Reading old header (QLNG v1)... OK (Footer v2 / QLNGC v2.0)\n"
              " + Loading language data... \n"
              " - This QLNG v1 file is damaged: its values take more bytes than the file holds.\n"
              " + Closing file... OK\n");
}

}  // namespace
}  // namespace qrx::test
