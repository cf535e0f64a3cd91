// The package container: compact indexes, header versions, the three tables,
// object paths and searches, and the counted file access.
#include <gtest/gtest.h>

#include <functional>

#include "driver_loader.h"
#include "temp_dir.h"
#include "unreal_fixtures.h"
#include "ut_errors.h"
#include "ut_packages.h"

namespace {

using namespace qrx::test;
using namespace qrx::test::unreal;
using qrx::unreal::TUTPackage;

// Writes the bytes into the folder and returns the path. Two calls with the same folder and name
// replace the file, so tests that keep two packages pass different names.
std::string WritePackage(const TempDir& dir, const std::vector<uint8_t>& bytes, const std::string& name = "p.utx") {
    const std::string path = dir / name;
    WriteFile(path, bytes);
    return path;
}

// In the first byte the top bit is the sign, the next bit says that more bytes follow, and six
// bits hold the value. Later bytes give seven bits each, with the top bit as the continuation. So
// 7F 7F is 63 + 127 * 64 = 8191, and FF 7F is its negative.
TEST(CompactIndex, DecodesEachForm) {
    struct Case {
        std::vector<uint8_t> bytes;
        int32_t value;
    };
    const Case cases[] = {
        {{0x05}, 5},
        {{0x85}, -5},
        {{0x40, 0x01}, 64},
        {{0x7F, 0x7F}, 8191},
        {{0xFF, 0x7F}, -8191},
        {{0x40, 0x80, 0x80, 0x80, 0x01}, 1 << 27},
        {{0x7F, 0xFF, 0xFF, 0xFF, 0x0F}, 0x7FFFFFFF},
        {{0xC0, 0x80, 0x80, 0x80, 0x10}, INT32_MIN},  // the fifth byte's top bits are cut to 32 bits
    };
    // No file is loaded: decoding an index needs only the stream.
    TUTPackage package;
    for (const Case& c : cases) {
        qrx::unreal::TUTMemoryStream s(c.bytes);
        EXPECT_EQ(package.ReadCompactIndex(s), c.value) << "first byte " << int(c.bytes[0]);
        // The whole input must be consumed, since one byte too few or too many would shift
        // everything read after the index.
        EXPECT_EQ(s.BytesLeft(), 0);
    }
    // 0x40 promises another byte that is not there, which has to be an error and not the value 0.
    qrx::unreal::TUTMemoryStream cut({0x40});
    EXPECT_THROW(package.ReadCompactIndex(cut), qrx::unreal::TUTStreamReadError);
}

TEST(CompactIndex, FixtureWriterRoundTrips) {
    TUTPackage package;
    // The pairs sit on either side of each change in length: 6, 13, 20 and 27 bits end at 63,
    // 8191, 1048575 and 134217727. The lowest value used is -INT32_MAX, because the magnitude of
    // INT32_MIN does not fit a signed 32-bit number.
    for (int32_t v : {0, 1, -1, 63, 64, -64, 8191, 8192, 1048575, 1048576, 134217727, 134217728, INT32_MAX, -INT32_MAX}) {
        ByteWriter w;
        Compact(w, v);
        qrx::unreal::TUTMemoryStream s(w.bytes());
        EXPECT_EQ(package.ReadCompactIndex(s), v);
    }
}

TEST(PackageTables, NameTablesOfVersions63And64) {
    // Names are stored differently from version 64 on, so the same two names are read back in both
    // forms.
    for (uint16_t version : {63, 64}) {
        TempDir dir;
        PackageBuilder b(version);
        b.Name("Actor");
        b.Name("None");
        TUTPackage package(WritePackage(dir, b.Build()));
        ASSERT_EQ(package.NameCount(), 2) << version;
        EXPECT_EQ(package.GetName(0), "Actor");
        EXPECT_EQ(package.GetName(1), "None");
        // An index outside the table, whether one past the end or negative, gives an empty name.
        EXPECT_EQ(package.GetName(2), "");
        EXPECT_EQ(package.GetName(-1), "");
    }
    // From version 64 a length byte of 6 counts the terminating 00.
    TempDir dir;
    // The package is loaded only so that ReadNameText knows it is working for version 64.
    TUTPackage loaded(WritePackage(dir, PackageBuilder(64).Build()));
    qrx::unreal::TUTMemoryStream s({6, 'A', 'c', 't', 'o', 'r', 0, 'x'});
    EXPECT_EQ(loaded.ReadNameText(s), "Actor");
    // The five letters and the 00 are consumed, and the x behind them is left for the next read.
    EXPECT_EQ(s.BytesLeft(), 1);
}

// Version 67 keeps its GUIDs in a heritage table, while version 68 has one GUID in the header,
// followed by the generations. Both are reached through Heritage, so callers need not tell the
// versions apart.
TEST(PackageTables, HeaderVersions67And68) {
    TempDir dir;
    PackageBuilder old(67);
    old.Export(0, "Thing", ByteWriter().u8(1));
    TUTPackage p67(WritePackage(dir, old.Build(), "a.u"));
    EXPECT_EQ(p67.Version(), 67);
    ASSERT_EQ(p67.Heritage().size(), 1u);
    EXPECT_EQ(p67.Heritage()[0][0], 0xAB);
    EXPECT_TRUE(p67.Generations().empty());
    EXPECT_EQ(p67.ExportCount(), 1);

    PackageBuilder current(68);
    current.Export(0, "Thing", ByteWriter().u8(1));
    TUTPackage p68(WritePackage(dir, current.Build(), "b.u"));
    ASSERT_EQ(p68.Heritage().size(), 1u);
    // Index 15 is the last of the GUID's 16 bytes, so together with the check of byte 0 above both
    // ends are covered.
    EXPECT_EQ(p68.Heritage()[0][15], 0xAB);
    ASSERT_EQ(p68.Generations().size(), 1u);
    // The generation repeats the table counts: one export, and one name, Thing.
    EXPECT_EQ(p68.Generations()[0].ExportCount, 1);
    EXPECT_EQ(p68.Generations()[0].NameCount, 1);
    EXPECT_EQ(p68.ExportCount(), 1);
}

TEST(PackageTables, FlagNoTablesLoadsNothing) {
    TempDir dir;
    // The second argument sets the package flags. The file does hold an export, so the zero counts
    // below come from the flag and not from empty tables.
    PackageBuilder b(69, 0x20);
    b.Export(0, "Thing", ByteWriter().u8(1));
    TUTPackage package(WritePackage(dir, b.Build()));
    EXPECT_EQ(package.NameCount(), 0);
    EXPECT_EQ(package.ExportCount(), 0);
    EXPECT_EQ(package.ImportCount(), 0);
}

TEST(PackageTables, ExportRowsAndImportRows) {
    TempDir dir;
    PackageBuilder b(69);
    // Importing a class adds two rows, the package Engine and then the class Texture, so the class
    // is row 1.
    const int32_t texture = b.ImportClass("Engine", "Texture");
    // The third option is the object flags, which must come back unchanged from the row.
    const int32_t empty = b.Export(texture, "Empty", std::vector<uint8_t>{}, {0, 0, 0x00070004});
    const int32_t full = b.Export(texture, "Full", ByteWriter().u32(7));
    TUTPackage package(WritePackage(dir, b.Build()));
    ASSERT_EQ(package.ExportCount(), 2);
    // A row with data size 0 stores no offset: the next row still reads right.
    const qrx::unreal::TUTExportTableObjectData* e0 = package.GetExport(empty - 1);
    EXPECT_EQ(e0->DataSize, 0);
    EXPECT_EQ(e0->DataOffset, 0);
    EXPECT_EQ(e0->ObjectFlags, 0x00070004u);
    const qrx::unreal::TUTExportTableObjectData* e1 = package.GetExport(full - 1);
    EXPECT_EQ(e1->GetObjectName(), "Full");
    EXPECT_EQ(e1->DataSize, 4);
    EXPECT_GT(e1->DataOffset, 0);
    EXPECT_EQ(e1->GetClassName(), "Texture");
    // Rows count from 0 and references from 1, so the second export has reference 2 and row 1.
    EXPECT_EQ(e1->RowIndex(), 1);
    ASSERT_EQ(package.ImportCount(), 2);
    EXPECT_EQ(package.GetImport(1)->GetClassName(), "Class");
    EXPECT_EQ(package.GetImport(1)->GetPackagePath(), "Engine");
    // Rows outside a table give a null pointer, so callers have to check before using the result.
    EXPECT_EQ(package.GetExport(2), nullptr);
    EXPECT_EQ(package.GetImport(-1), nullptr);
}

TEST(PackageTables, RefusalsCarryTheWrappedMessage) {
    TempDir dir;
    // The zeros make the file 64 bytes long, so it is refused for its first four bytes and not for
    // being too short.
    const std::string path = WritePackage(dir, ByteWriter().u32(0x12345678).zeros(60).bytes(), "bad.utx");
    try {
        TUTPackage package(path);
        FAIL() << "loaded a file without the signature";
    } catch (const qrx::unreal::TUTError& e) {
        EXPECT_EQ(std::string(e.what()), "Exception processing package " + path + "\r\nERROR! This isn't an Unreal package");
        // The message is the general text for the user, and Detail holds the exact reason.
        EXPECT_EQ(e.Detail(), "the file does not start with the package tag");
    }
    try {
        TUTPackage package(dir / "missing.utx");
        FAIL() << "loaded a missing file";
    } catch (const qrx::unreal::TUTError& e) {
        // Only the start of the message is compared here; the system's own error text is checked
        // through Detail.
        EXPECT_EQ(std::string(e.what()).rfind("Exception processing package " + dir / "missing.utx" + "\r\n", 0), 0u);
        EXPECT_EQ(e.Detail(), "the file cannot be opened (No such file or directory)");
    }
}

// One header field at a time is overwritten in an otherwise good file. A count must be checked
// against the file before it is used, or a value such as 0x7FFFFFFF would size a table for two
// billion rows.
TEST(PackageTables, CountsTheFileCannotHoldAreRefused) {
    PackageBuilder b(69);
    b.Export(0, "Thing", ByteWriter().u8(1));
    const std::vector<uint8_t> good = b.Build();
    struct Case {
        const char* what;
        // Byte offset of the 32-bit field in the file.
        std::size_t field;
        uint32_t value;
    };
    const Case cases[] = {
        {"name count", 12, 0x10000000},
        {"name offset", 16, 0x7FFFFFF0},
        {"export count", 20, 0x7FFFFFFF},
        {"export offset", 24, 0xFFFFFFF0},
        {"import count", 28, 0x01000000},
        {"negative import count", 28, 0xFFFFFFFF},
        {"generation count", 52, 0x40000000},
    };
    for (const Case& c : cases) {
        TempDir dir;
        ByteWriter w;
        w.raw(good);
        // Every case starts from a fresh copy of the good bytes, so no damage carries over to the
        // next one.
        w.patch32(c.field, c.value);
        const std::string path = WritePackage(dir, w.bytes());
        EXPECT_THROW(TUTPackage package(path), qrx::unreal::TUTError) << c.what;
    }
    TempDir dir;
    std::vector<uint8_t> cut = good;
    cut.resize(cut.size() - 3);  // the export table ends early
    EXPECT_THROW(TUTPackage package(WritePackage(dir, cut)), qrx::unreal::TUTError);
}

// Header fields (version 68 and above), as offsets into the file.
constexpr std::size_t kNameCountAt = 12, kNameOffsetAt = 16, kExportCountAt = 20, kExportOffsetAt = 24,
                      kImportCountAt = 28, kImportOffsetAt = 32, kGenerationCountAt = 52;
// Before version 68 the heritage count and offset follow the table fields.
constexpr std::size_t kHeritageCountAt = 36, kHeritageOffsetAt = 40;

// A table placed outside the file, or whose first row cannot be read whole,
// is damaged input: the package is refused with the reader's texts, by the
// reader and through the driver. Empty tables load.
TEST(PackageTables, TablesOutsideTheFileAreRefused) {
    // One way to damage a good package and what must come of it. The damage function gets the file
    // size because most offsets are set relative to the end of the file.
    struct Case {
        const char* what;
        uint16_t version;
        // Changes the good file, whose size is given.
        std::function<void(ByteWriter&, uint32_t size)> damage;
        int32_t listed;  // exports listed, or -3 for a refusal
        std::string reason = {};  // what the driver says of a refusal
    };
    // Writes the file size plus delta into the field: 0 points at the end of the file, 1 one past
    // it, and -4 leaves four bytes to read. The signed 64-bit delta lets the sum go below the
    // size.
    auto set = [](std::size_t at, int64_t delta) {
        return [at, delta](ByteWriter& w, uint32_t size) { w.patch32(at, static_cast<uint32_t>(size + delta)); };
    };
    // Shortens the file to the given length. The bytes are copied out first, because the writer is
    // then replaced by an empty one and refilled.
    auto cut = [](std::size_t length) {
        return [length](ByteWriter& w, uint32_t) {
            std::vector<uint8_t> bytes = w.bytes();
            bytes.resize(length);
            w = ByteWriter();
            w.raw(bytes);
        };
    };
    // The good version 69 file has 191 bytes, 7 names, 2 exports and 3 imports, and the version 67
    // file has 187 bytes; the expected texts depend on these sizes. For the generations, 135 bytes
    // remain after offset 56, which is room for 16 entries of 8 bytes, so the case claims 17.
    const Case cases[] = {
        {"untouched", 69, [](ByteWriter&, uint32_t) {}, 2},
        {"name table at the end of the file", 69, set(kNameOffsetAt, 0), -3,
         "name table count 7 exceeds what the 0 bytes from 191 can hold"},
        {"name table one past the end", 69, set(kNameOffsetAt, 1), -3,
         "name table at 192 lies outside the file (191 bytes)"},
        {"first name cut (4 of its 5 bytes)", 69, set(kNameOffsetAt, -4), -3,
         "name table count 7 exceeds what the 4 bytes from 187 can hold"},
        {"first name's length byte runs past the end", 69,
         [](ByteWriter& w, uint32_t size) {
             // The count is lowered to 1 so that the check of the count passes and the name's own
             // length is what fails. The length byte lands at 191, so its text starts at 192, and
             // the eight added bytes make the file 199 long.
             w.patch32(kNameCountAt, 1).patch32(kNameOffsetAt, size);
             w.u8(0xFF).str("Hit").u32(0);  // 255 bytes claimed, 7 there
         },
         -3, "255 bytes at 192 run past the end (199 bytes)"},
        {"export table at the end of the file", 69, set(kExportOffsetAt, 0), -3,
         "export table count 2 exceeds what the 0 bytes from 191 can hold"},
        {"export table one past the end", 69, set(kExportOffsetAt, 1), -3,
         "export table at 192 lies outside the file (191 bytes)"},
        {"first export row cut", 69, set(kExportOffsetAt, -5), -3,
         "export table count 2 exceeds what the 5 bytes from 186 can hold"},
        {"import table at the end of the file", 69, set(kImportOffsetAt, 0), -3,
         "import table count 3 exceeds what the 0 bytes from 191 can hold"},
        {"import table one past the end", 69, set(kImportOffsetAt, 1), -3,
         "import table at 192 lies outside the file (191 bytes)"},
        {"first import row cut", 69, set(kImportOffsetAt, -3), -3,
         "import table count 3 exceeds what the 3 bytes from 188 can hold"},
        {"heritage table at the end of the file", 67, set(kHeritageOffsetAt, 0), -3,
         "heritage table count 1 exceeds what the 0 bytes from 187 can hold"},
        {"heritage table one past the end", 67, set(kHeritageOffsetAt, 1), -3,
         "heritage table at 188 lies outside the file (187 bytes)"},
        {"generations run past the end", 69,
         [](ByteWriter& w, uint32_t size) { w.patch32(kGenerationCountAt, (size - 56) / 8 + 1); }, -3,
         "generation table count 17 exceeds what the 135 bytes from 56 can hold"},
        {"cut inside the signature", 69, cut(3), -3, "4 bytes at 0 run past the end (3 bytes)"},
        {"cut inside the table fields", 69, cut(30), -3, "4 bytes at 28 run past the end (30 bytes)"},
        {"cut inside the package GUID", 69, cut(44), -3, "16 bytes at 36 run past the end (44 bytes)"},
        {"cut inside the generation count", 69, cut(54), -3, "4 bytes at 52 run past the end (54 bytes)"},
        {"cut inside the heritage fields", 67, cut(kHeritageOffsetAt + 2), -3,
         "4 bytes at 40 run past the end (42 bytes)"},
        // Nothing to read: empty tables at the end of the file load.
        {"no imports, the empty table at the end", 69,
         [](ByteWriter& w, uint32_t size) { w.patch32(kImportCountAt, 0).patch32(kImportOffsetAt, size); }, 2},
        {"no exports, the empty table at the end", 69,
         [](ByteWriter& w, uint32_t size) { w.patch32(kExportCountAt, 0).patch32(kExportOffsetAt, size); }, 0},
        {"no names, imports or exports", 69,
         [](ByteWriter& w, uint32_t) {
             // The offsets keep their good values inside the file, so only the counts decide, and
             // a package with nothing in it loads.
             w.patch32(kNameCountAt, 0).patch32(kExportCountAt, 0).patch32(kImportCountAt, 0);
         },
         0},
        // An empty table still has to lie inside the file.
        {"no imports, the empty table past the end", 69,
         [](ByteWriter& w, uint32_t size) { w.patch32(kImportCountAt, 0).patch32(kImportOffsetAt, size + 1); }, -3,
         "import table at 192 lies outside the file (191 bytes)"},
    };
    // One driver serves all cases, so each case also checks that the one before it left no state
    // behind.
    qrx::test::Driver driver("unrealpkg");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The version belongs to the case, because the heritage table fields exist only before
        // version 68.
        PackageBuilder b(c.version);
        b.Export(b.ImportClass("Engine", "Sound"), "Hit", ByteWriter().u8(1));
        b.Export(b.ImportClass("Engine", "Sound"), "Miss", ByteWriter().u8(2));
        const std::vector<uint8_t> good = b.Build();
        ByteWriter w;
        w.raw(good);
        c.damage(w, static_cast<uint32_t>(good.size()));
        TempDir dir;
        const std::string path = WritePackage(dir, w.bytes(), "p.uax");
        // The reader is tried first on its own, then the same file goes through the driver, and
        // both must agree.
        if (c.listed >= 0) {
            TUTPackage package(path);
            EXPECT_EQ(package.ExportCount(), c.listed);
        } else {
            try {
                TUTPackage package(path);
                // ADD_FAILURE records the failure and goes on, whereas FAIL would leave the
                // function and skip the remaining cases.
                ADD_FAILURE() << "loaded";
            } catch (const qrx::unreal::TUTError& e) {
                // The reader's message is the same for every refusal. What differs from case to
                // case is the detail, which is compared through the driver below.
                EXPECT_EQ(std::string(e.what()), "Exception processing package " + path + "\r\nStream read error");
            }
        }
        EXPECT_EQ(driver.ReadFormat(path), c.listed);
        if (c.listed < 0) {
            const ErrorInfo error = driver.GetErrorInfo();
            EXPECT_EQ(Text(error.Format), "UTPKG");
            EXPECT_EQ(Text(error.Games), "Unreal, Unreal Tournament, Rune, Deus Ex, ..");
            // After a refusal the driver must not hand out an entry from a partly read package.
            EXPECT_EQ(driver.GetEntry(), Entry{});
            EXPECT_EQ(driver.GetErrorDetail(), c.reason);
        }
        // Closing is done after refusals as well, so the next ReadFormat starts afresh.
        driver.CloseFormat();
    }
}

TEST(ObjectPaths, PathsAndSearches) {
    TempDir dir;
    PackageBuilder b(69);
    const int32_t texture = b.ImportClass("Engine", "Texture");
    const int32_t package = b.ImportClass("Core", "Package");
    const int32_t skins = b.Export(package, "Skins", std::vector<uint8_t>{});
    // Skin lies in the group Skins, which gives the path tests two levels.
    const int32_t skin = b.Export(texture, "Skin", ByteWriter().u8(0), {skins});
    TUTPackage p(WritePackage(dir, b.Build()));

    // The first argument limits how many levels are included, counted from the object outwards: 1
    // gives the object alone, and -1 follows the outer chain to its end.
    EXPECT_EQ(p.GetObjectPath(1, skin), "Skin");
    EXPECT_EQ(p.GetObjectPath(-1, skin), "Skins.Skin");
    EXPECT_EQ(p.GetObjectPath(-1, 0), "");
    EXPECT_EQ(p.GetObjectPath(-1, texture), "Engine.Texture");
    // Reference 0 and references beyond either table give an empty path and not an error.
    EXPECT_EQ(p.GetObjectPath(-1, 99), "");
    EXPECT_EQ(p.GetObjectPath(-1, -99), "");

    // The search returns a row counted from 0, or -1 when nothing matches. With 5 the package text
    // is left out of the comparison; 7 includes it, so Other rules out the same object two lines
    // below.
    EXPECT_EQ(p.FindObject(qrx::unreal::kFindExports, 5, "", "SKIN", "texture"), skin - 1);
    EXPECT_EQ(p.FindObject(qrx::unreal::kFindExports, 7, "skins", "Skin", "Texture"), skin - 1);
    EXPECT_EQ(p.FindObject(qrx::unreal::kFindExports, 7, "Other", "Skin", "Texture"), -1);
    // With no criteria selected the first row matches.
    EXPECT_EQ(p.FindObject(qrx::unreal::kFindExports, 0, "", "", ""), 0);
    EXPECT_EQ(p.FindObject(qrx::unreal::kFindExports, 1, "", "skin", "", skin), -1);  // starts after it
    // The reference of an import is not its row, so it is converted before it is compared with the
    // row found.
    EXPECT_EQ(p.FindObject(qrx::unreal::kFindImports, 5, "", "texture", "class"),
              qrx::unreal::TUTPackage::ImportIndex(texture));
    // For the name table only the name is compared, and the class text plays no part.
    EXPECT_EQ(p.FindObject(qrx::unreal::kFindNames, 4, "", "ENGINE", "ignored"), 2);  // Core, Package, Engine
}

TEST(ObjectPaths, OuterChainThatLoopsIsBroken) {
    TempDir dir;
    PackageBuilder b(69);
    // A names reference 2 as its outer and B names reference 1, so the chain never reaches 0.
    b.Export(0, "A", std::vector<uint8_t>{}, {2});
    b.Export(0, "B", std::vector<uint8_t>{}, {1});
    TUTPackage p(WritePackage(dir, b.Build()));
    // Without a level limit the loop is noticed and the path comes back empty. With a limit of two
    // levels the walk ends before the chain repeats, so B.A is a normal result.
    EXPECT_EQ(p.GetObjectPath(-1, 1), "");
    EXPECT_EQ(p.GetObjectPath(2, 1), "B.A");
}

TEST(PackageStream, OpenCountPairsUp) {
    TempDir dir;
    TUTPackage p(WritePackage(dir, PackageBuilder(69).Build()));
    // Loading opens the file for itself and closes it again, so the count starts at 0.
    EXPECT_FALSE(p.StreamOpen());
    p.OpenStream();
    p.OpenStream();
    p.CloseStream();
    // Two opens and one close leave the file open, so nested users do not close it under each
    // other.
    EXPECT_TRUE(p.StreamOpen());
    p.CloseStream();
    EXPECT_FALSE(p.StreamOpen());
    // A close without a matching open leaves the count at 0. If it went to -1, the next open would
    // only bring it back to 0.
    p.CloseStream();
    EXPECT_EQ(p.OpenCount(), 0);
}

}  // namespace

namespace {

TEST(PackageTables, ProgressRunsOverEveryRow) {
    TempDir dir;
    PackageBuilder b(69);
    b.Export(b.ImportClass("Engine", "Sound"), "Hit", ByteWriter().u8(1));
    const std::string path = WritePackage(dir, b.Build());
    // The package is made without a path because the constructor that takes one loads at once,
    // before a callback could be set.
    qrx::unreal::TUTPackage package;
    std::vector<int> reported;
    package.OnProgress = [&](qrx::unreal::TUTPackage&, int percent) { reported.push_back(percent); };
    package.LoadPackage(path, qrx::unreal::kGameDefault);
    // 0 of 100 first, then one report per row (6 names, 1 export, 2 imports, 1 GUID), then the end.
    ASSERT_EQ(reported.size(), 12u);
    EXPECT_EQ(reported.front(), 0);
    // Ten rows in all make each one worth 10 percent. The last row therefore already reports 100
    // at index 10, and the closing report repeats it.
    EXPECT_EQ(reported[1], 10);
    EXPECT_EQ(reported[10], 100);
    EXPECT_EQ(reported.back(), 100);
}

}  // namespace
