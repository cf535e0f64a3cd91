// The unrealpkg plug-in as a host sees it: identity, the extension test,
// listing from the export table, and extraction of each class kind.
#include <gtest/gtest.h>
#include <stb/stb_image.h>

#include <filesystem>

#include "driver_loader.h"
#include "run_command.h"
#include "small_stack.h"
#include "temp_dir.h"
#include "texture_fixtures.h"
#include "unreal_script_fixtures.h"

namespace qrx::test {
namespace {

using namespace unreal;

// Each test builds a package in memory, writes it into a temporary folder, then drives the plug-in
// through the calls a host makes: ReadFormat or List, ExtractFile with a listed entry,
// CloseFormat. The driver holds one listing at a time, so the tests share state only within
// themselves, through that open listing and the files in the folder. Some tests run the qrx
// program on the same files instead, to check the path from the command line to the written
// output.
class UnrealDriver : public ::testing::Test {
protected:
    Driver driver{"unrealpkg"};
    // Declared after the driver and so destroyed before it; TearDown has closed the listed package
    // by the time the folder goes.
    TempDir dir;

    // Runs even when an ASSERT leaves a test early, so no listing outlives its test. Tests that
    // close the driver themselves get a second close here, with nothing listed.
    void TearDown() override { driver.CloseFormat(); }

    // Returns the full path, ready for the driver. Tests reuse a name to replace the earlier
    // content, as the loop over Other.unr does.
    std::string Write(const std::string& name, const std::vector<uint8_t>& bytes) {
        WriteFile(dir / name, bytes);
        return dir / name;
    }
};

// Wood (a 2 x 2 grey-ramp texture), Skins (the package object holding it), Hit (a sound).
std::vector<uint8_t> SkinsPackage() {
    // The order of the exports matters: tests index the entries by it, 0 for Wood, 1 for Skins and
    // 2 for Hit. The total size matters too, because RefusalsGiveWrongContent quotes an offset
    // near the end of this package.
    PackageBuilder b(69);
    ByteWriter props;
    Properties(b, props).End();
    const int32_t package = b.ImportClass("Core", "Package");
    // The closing 2 is the reference of the second export, counted from one. It names Skins before
    // that export is added, so Skins must stay second.
    b.Export(b.ImportClass("Engine", "Texture"), "Wood", TextureData(props, 69, {{2, 2, {0, 80, 160, 240}}}), {2});
    // No data at all: the driver still lists the object, but with an empty name.
    b.Export(package, "Skins", std::vector<uint8_t>{});
    ByteWriter sound;
    Properties(b, sound).End();
    Compact(sound, b.Name("WAV"));
    sound.i32(0);
    // Length of the sound data that follows; it must match the four characters of RIFF.
    Compact(sound, 4);
    sound.str("RIFF");
    b.Export(b.ImportClass("Engine", "Sound"), "Hit", sound);
    return b.Build();
}

// Width of a BMP file, 0 when it cannot be decoded.
int ReadBmpWidth(const std::string& path) {
    // Decodes the whole image rather than the header alone, so a file with a good header and
    // damaged pixels also gives 0.
    const std::vector<uint8_t> bmp = ReadFile(path);
    int width = 0, height = 0, channels = 0;
    stbi_uc* pixels = stbi_load_from_memory(bmp.data(), static_cast<int>(bmp.size()), &width, &height, &channels, 3);
    if (!pixels) return 0;
    stbi_image_free(pixels);
    return width;
}

TEST_F(UnrealDriver, Identity) {
    EXPECT_EQ(driver.QRDIVersion(), 1);
    EXPECT_EQ(driver.GetNumVersion(), 1);
    const auto info = driver.GetDriverInfo();
    EXPECT_EQ(Text(info->Name), "Unreal Tournament Driver");
    EXPECT_EQ(Text(info->Version), "1.0.2 Beta (UTP v1.8)");
    // rfind with position 0 matches only at the very start, so this tests the beginning of the
    // comment and leaves the rest of it free.
    EXPECT_EQ(Text(info->Comment).rfind("Read/Extract from Unreal Tournament packages. ", 0), 0u);
    ASSERT_EQ(info->NumFormats, 1);
    EXPECT_EQ(Text(info->Formats[0].Extensions), "*.uax;*.umx;*.ums;*.utx");
    EXPECT_EQ(Text(info->Formats[0].Games),
              "Unreal Tournament (*.UAX;*.UMX;*.UTX)|Rune (*.UAX;*.UMS;*.UTX)|Deus Ex (*.UAX;*.UMX;*.UTX)|"
              "Harry Potter (*.UAX;*.UMX;*.UTX)");
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(info.get())[1025 + 512], 0xCC);
}

// None of these files exists, so the answer rests on the name and is the same with either
// recognition flag. The table fixes the rules: case does not matter, one prefix ending in an
// underscore is accepted (bak_utx), two are not (a_b_uax), an underscore at the end is refused,
// and a dot in a folder name does not count.
TEST_F(UnrealDriver, ExtensionTest) {
    const std::pair<const char*, bool> cases[] = {
        {"Textures.utx", true}, {"MUSIC.UMX", true}, {"a.ums", true},   {"b.uax", true},
        {"c.bak_utx", true},    {"x.a_b_uax", false}, {"d.uax_", false}, {"Map.unr", false},
        {"Code.u", false},      {"nodot", false},    {"dir.utx/file", false}};
    for (const auto& [name, accepted] : cases) {
        EXPECT_EQ(driver.IsFormat(name, 1), accepted) << name;
        EXPECT_EQ(driver.IsFormat(name, 0), accepted) << name;
    }
    // -1 means the name was refused. A missing file with an accepted name gives -3 instead, as
    // RefusalsGiveWrongContent shows with missing.utx.
    EXPECT_EQ(driver.ReadFormat(dir / "Map.unr"), -1);
}

// Maps, code and the other package kinds are told by their tag when the host
// asks for recognition by content, and by name alone otherwise.
TEST_F(UnrealDriver, DeepRecognitionTakesAnyPackageByItsTag) {
    // The same bytes serve under every name, so a different answer can only come from the name or
    // the recognition flag.
    const std::vector<uint8_t> package = SkinsPackage();
    for (const char* name : {"DM-Deck16.unr", "Engine.u", "Ctf.uxx", "Meshes.usx", "Anims.ukx", "Shaders.uvx",
                             "Prefabs.upx", "noextension"}) {
        const std::string file = Write(name, package);
        // The second argument chooses the kind of recognition: 0 goes by name and refuses, 1 looks
        // at the content and accepts the same file.
        EXPECT_FALSE(driver.IsFormat(file, 0)) << name;
        EXPECT_EQ(driver.ReadFormat(file, 0), -1) << name;
        EXPECT_TRUE(driver.IsFormat(file, 1)) << name;
        const std::vector<Entry> entries = driver.List(file, 1);
        ASSERT_EQ(entries.size(), 3u) << name;
        EXPECT_EQ(entries[0].name, "Wood.bmp") << name;
        EXPECT_EQ(entries[2].name, "Hit.wav") << name;
        EXPECT_EQ(Text(driver.GetCurrentDriverInfo().Format), "UTPKG");
        ASSERT_TRUE(driver.ExtractFile(dir / "hit.wav", entries[2])) << name;
        EXPECT_EQ(ReadText(dir / "hit.wav"), "RIFF") << name;
        // Ends the listing so that the next name starts with no package open.
        driver.CloseFormat();
    }
    // Anything else under those names stays someone else's file.
    const std::vector<uint8_t> others[] = {{}, {0xC1, 0x83, 0x2A}, ByteWriter().u32(0x9E2A83C0).zeros(60).bytes()};
    // The three contents are an empty file, three bytes where the tag needs four, and 64 bytes
    // whose first word differs from the tag in its lowest bit. Their sizes 0, 3 and 64 identify
    // the failing case in the messages.
    for (const std::vector<uint8_t>& bytes : others) {
        const std::string file = Write("Other.unr", bytes);
        EXPECT_FALSE(driver.IsFormat(file, 1)) << bytes.size();
        EXPECT_EQ(driver.ReadFormat(file, 1), -1) << bytes.size();
    }
    // The format list a host goes by is unchanged.
    EXPECT_EQ(Text(driver.GetDriverInfo()->Formats[0].Extensions), "*.uax;*.umx;*.ums;*.utx");
}

// What users run on maps and code packages: qrx finds the driver by content,
// and a named driver is asked even when its name test would refuse.
TEST_F(UnrealDriver, QrxOpensMapsAndCodePackages) {
    Write("DM-Deck16.unr", SkinsPackage());
    Write("Engine.u", SkinsPackage());
    const std::string qrx = std::string(QRX_TEST_BIN_DIR) + "/qrx";
    // Commands run inside the temporary folder, so the bare file names and the output folder out
    // resolve there.
    auto run = [&](std::vector<std::string> args) { return RunCommand(qrx, args, dir.path().string()); };
    // The first round passes no option and lets qrx find the driver; the second names it. The
    // options go between the command and the file name.
    for (const std::vector<std::string>& how : {std::vector<std::string>{}, {"--driver", "unrealpkg"}}) {
        for (const std::string file : {"DM-Deck16.unr", "Engine.u"}) {
            std::vector<std::string> list = {"list"};
            list.insert(list.end(), how.begin(), how.end());
            list.push_back(file);
            const CommandResult listed = run(list);
            ASSERT_EQ(listed.exitCode, 0) << file << listed.err;
            EXPECT_NE(listed.out.find("3 entries"), std::string::npos) << listed.out;
            EXPECT_NE(listed.out.find("Unreal package (UTPKG) via unrealpkg"), std::string::npos) << listed.out;

            std::vector<std::string> extract = {"extract", "--overwrite", "-o", "out"};
            extract.insert(extract.end(), how.begin(), how.end());
            extract.push_back(file);
            const CommandResult extracted = run(extract);
            EXPECT_EQ(extracted.exitCode, 0) << file << extracted.err;
            EXPECT_EQ(ReadText(dir / "out/Hit.wav"), "RIFF");
            EXPECT_EQ(ReadBmpWidth(dir / "out/Wood.bmp"), 2) << file;
            // Without this, the checks of the next round could pass on files left by this one.
            std::filesystem::remove_all(dir / "out");

            std::vector<std::string> cat = {"cat"};
            cat.insert(cat.end(), how.begin(), how.end());
            cat.insert(cat.end(), {file, "Hit.wav"});
            const CommandResult shown = run(cat);
            EXPECT_EQ(shown.exitCode, 0) << file << shown.err;
            // Exact equality: cat may print nothing on standard output besides the object's own
            // data.
            EXPECT_EQ(shown.out, "RIFF");
        }
    }
    // Recognition by name alone refuses them; naming the driver then says
    // which driver refused, not that no driver recognises the file.
    CommandResult r = run({"list", "--shallow", "DM-Deck16.unr"});
    // The file is the one opened above without trouble; only --shallow makes the difference.
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "qrx: DM-Deck16.unr: no driver recognises this file\n");
    r = run({"list", "--shallow", "--driver", "unrealpkg", "DM-Deck16.unr"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err,
              "qrx: DM-Deck16.unr: driver unrealpkg (Unreal Tournament Driver) does not read this file; "
              "it reads *.uax;*.umx;*.ums;*.utx\n");
}

TEST_F(UnrealDriver, RefusalsGiveWrongContent) {
    const std::string bad = Write("bad.utx", ByteWriter().u32(0x04034B50).zeros(60).bytes());
    std::vector<uint8_t> cut = SkinsPackage();
    // The full package is 290 bytes. Without its last two, 288 remain, and the reader fails when
    // it asks for one byte at offset 288, just past the end. A change to SkinsPackage that alters
    // its size or layout changes the numbers in the expected message.
    cut.resize(cut.size() - 2);
    const std::pair<std::string, std::string> cases[] = {
        {bad, "the file does not start with the package tag"},
        {dir / "missing.utx", "the file cannot be opened (No such file or directory)"},
        {Write("cut.utx", cut), "1 byte at 288 runs past the end (288 bytes)"},
    };
    for (const auto& [name, reason] : cases) {
        // -3 stands for an accepted name whose content cannot be read, which covers a file that
        // cannot be opened as well as a damaged one.
        EXPECT_EQ(driver.ReadFormat(name), -3) << name;
        const ErrorInfo error = driver.GetErrorInfo();
        EXPECT_EQ(Text(error.Format), "UTPKG");
        EXPECT_EQ(Text(error.Games), "Unreal, Unreal Tournament, Rune, Deus Ex, ..");
        EXPECT_EQ(driver.GetErrorDetail(), reason);
        // From the second round on, the listing of good.utx from the round before was never
        // closed, so the refusal itself has to clear its title.
        EXPECT_EQ(driver.GetFormatTitle(), "");
        // A refused file leaves nothing to list.
        EXPECT_EQ(driver.GetEntry(), Entry{});
        // The title names a listing only while it lasts.
        ASSERT_GE(driver.ReadFormat(Write("good.utx", SkinsPackage())), 0);
        EXPECT_EQ(driver.GetFormatTitle(), "Unreal package");
    }
    EXPECT_TRUE(ProgressLog().empty());
}

TEST_F(UnrealDriver, ListsEveryExport) {
    const std::string file = Write("Skins.utx", SkinsPackage());
    const std::vector<Entry> entries = driver.List(file);
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].name, "Wood.bmp");
    // dataX is the zero-based index of the export, and extraction finds the object by it.
    EXPECT_EQ(entries[0].dataX, 0);
    EXPECT_GT(entries[0].offset, 0);
    EXPECT_GT(entries[0].size, 0);
    // The package object keeps its place with an empty name, so the indexes of later entries still
    // match the export table.
    EXPECT_EQ(entries[1], (Entry{.name = "", .dataX = 1}));
    EXPECT_EQ(entries[2].name, "Hit.wav");
    EXPECT_EQ(entries[2].dataX, 2);
    // One byte for the closing property name, one for the WAV name index, four for the 32-bit
    // word, one for the length and four for RIFF: 11 bytes.
    EXPECT_EQ(entries[2].size, 1 + 1 + 4 + 1 + 4);
    // List has already taken the last entry. Asking twice more shows that the end of the listing
    // stays the end.
    EXPECT_EQ(driver.GetEntry(), Entry{});
    EXPECT_EQ(driver.GetEntry(), Entry{});
    EXPECT_TRUE(ProgressLog().empty());  // the callback is never called

    const CurrentDriverInfo current = driver.GetCurrentDriverInfo();
    EXPECT_EQ(Text(current.Format), "UTPKG");
    EXPECT_EQ(Text(current.Separator), "");
    EXPECT_EQ(current.SlashNames, 0);
    EXPECT_EQ(current.FileHandle, 0);
    EXPECT_EQ(current.ExtractByDriver, 1);

    driver.CloseFormat();
    const CurrentDriverInfo closed = driver.GetCurrentDriverInfo();
    EXPECT_EQ(closed.Format.length, 0);
    // Unlike the format name, this flag describes the driver and not the listing, so closing
    // leaves it set.
    EXPECT_EQ(closed.ExtractByDriver, 1);
    EXPECT_EQ(driver.GetEntry(), Entry{});
    // Listed again from the start after CloseFormat.
    EXPECT_EQ(driver.List(file).size(), 3u);
}

// What users run: qrx on a texture and sound package.
TEST_F(UnrealDriver, QrxListsAndExtractsAPackage) {
    Write("Skins.utx", SkinsPackage());
    const std::string qrx = std::string(QRX_TEST_BIN_DIR) + "/qrx";
    const CommandResult list = RunCommand(qrx, {"list", "--json", "Skins.utx"}, dir.path().string());
    ASSERT_EQ(list.exitCode, 0) << list.err;
    EXPECT_NE(list.out.find("\"driver\": \"unrealpkg\""), std::string::npos) << list.out;
    EXPECT_NE(list.out.find("\"Wood.bmp\""), std::string::npos) << list.out;
    EXPECT_NE(list.out.find("\"Hit.wav\""), std::string::npos) << list.out;
    const CommandResult extract = RunCommand(qrx, {"extract", "-o", "out", "Skins.utx"}, dir.path().string());
    // No --overwrite is needed here, since the output folder does not exist yet.
    EXPECT_EQ(extract.exitCode, 0) << extract.err;
    EXPECT_EQ(ReadText(dir / "out/Hit.wav"), "RIFF");
    const std::vector<uint8_t> bmp = ReadFile(dir / "out/Wood.bmp");
    int width = 0, height = 0, channels = 0;
    stbi_uc* pixels = stbi_load_from_memory(bmp.data(), static_cast<int>(bmp.size()), &width, &height, &channels, 3);
    ASSERT_NE(pixels, nullptr);
    stbi_image_free(pixels);
    EXPECT_EQ(width, 2);
    EXPECT_EQ(height, 2);
}

TEST_F(UnrealDriver, SecondListingWithoutCloseStartsOver) {
    const std::string file = Write("Skins.utx", SkinsPackage());
    // A successful ReadFormat returns the number of entries.
    ASSERT_EQ(driver.ReadFormat(file), 3);
    // Moves past Wood. If the position survived the next listing, its first entry would be the
    // nameless Skins.
    driver.GetEntry();
    EXPECT_EQ(driver.List(file)[0].name, "Wood.bmp");
}

TEST_F(UnrealDriver, EntryNamesByClass) {
    PackageBuilder b(69);
    // Must come before any other name is added, because the music data refers to it by index 0.
    b.Name("s3m");  // name 0: the music's module type
    ByteWriter music;
    music.u16(0).i32(0);
    Compact(music, 4);
    music.str("SCRM");
    b.Export(b.ImportClass("Engine", "Music"), "Song", music);
    // Three bytes of data, while the music above has six before its length. The module type cannot
    // be read, so the class name becomes the extension: Broken.Music.
    b.Export(b.ImportClass("Engine", "Music"), "Broken", ByteWriter().u16(0).u8(1));
    // From here on the data is a single byte, too little for a real object. The names come out all
    // the same, since they rest on the class.
    b.Export(b.ImportClass("Engine", "Mesh"), "Ship", ByteWriter().u8(0));
    b.Export(b.ImportClass("Engine", "IceTexture"), "Ice", ByteWriter().u8(0));
    b.Export(b.ImportClass("Engine", "Palette"), "Pal", ByteWriter().u8(0));
    b.Export(b.ImportClass("Fire", "FireTexture"), "Flame", ByteWriter().u8(0));
    b.Export(b.ImportClass("Engine", "SkelModel"), "Body", ByteWriter().u8(0));
    b.Export(0, "Actor", ByteWriter().u8(0));  // a class object: its class name is empty
    const int32_t groupA = b.Export(b.ImportClass("Core", "Package"), "A", std::vector<uint8_t>{});
    const int32_t groupB = b.Export(b.ImportClass("Core", "Package"), "B", std::vector<uint8_t>{});
    // Two sounds with one name in different groups. The group does not enter the listed name, so
    // both appear as Same.wav.
    b.Export(b.ImportClass("Engine", "Sound"), "Same", ByteWriter().u8(0), {groupA});
    b.Export(b.ImportClass("Engine", "Sound"), "Same", ByteWriter().u8(0), {groupB});
    const std::vector<Entry> entries = driver.List(Write("Mixed.umx", b.Build()));
    std::vector<std::string> names;
    for (const Entry& e : entries) names.push_back(e.name);
    EXPECT_EQ(names, (std::vector<std::string>{"Song.s3m", "Broken.Music", "Ship.Mesh", "Ice.IceTexture", "Pal.pal",
                                               "Flame.fire", "Body.skl", "Actor.", "", "", "Same.wav", "Same.wav"}));
    // Only the index tells the two sounds apart: ten exports, 0 to 9, come before them.
    EXPECT_EQ(entries[10].dataX, 10);
    EXPECT_EQ(entries[11].dataX, 11);
}

// A host may call the driver on a thread with little stack. Code nested far
// beyond any real script is decoded on such a thread without running out:
// the function that holds it is still written, the state fails cleanly.
TEST_F(UnrealDriver, DeepCodeOnASmallStackFailsCleanly) {
    // Holds three objects: a function and a state with the same deep code, and a state with
    // shallow code. The last shows that a failure of the second comes from the depth and not from
    // the state data.
    PackageBuilder b(69);
    StructFields deep;
    // Each 0x47 opens one more level, and the 0x27 after them ends the chain, so the code nests
    // 100000 deep.
    deep.code.assign(100000, 0x47);  // bool(bool(bool(...
    deep.code.push_back(0x27);
    StructFields shallow;
    shallow.code.assign(20, 0x47);
    shallow.code.push_back(0x27);
    b.Export(b.ImportClass("Core", "Function"), "Deep", FunctionData(b, deep));
    b.Export(b.ImportClass("Core", "State"), "DeepState", StateData(b, deep));
    b.Export(b.ImportClass("Core", "State"), "Fine", StateData(b, shallow));
    const std::string file = Write("Code.u", b.Build());

    std::vector<Entry> entries;
    bool written[3] = {};
    // 256 KiB is 262144 bytes, under three for each of the 100000 levels, so a decoder that
    // recursed once per level without a limit would overrun the stack.
    ASSERT_TRUE(RunOnStack(256 * 1024, [&] {
        entries = driver.List(file, 1);
        // The size is asserted only after the run, so the bound of 3 protects the array if the
        // listing is longer than expected.
        for (std::size_t i = 0; i < entries.size() && i < 3; ++i) {
            written[i] = driver.ExtractFile(dir / ("out" + std::to_string(i)), entries[i]);
        }
        driver.CloseFormat();
    }));
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].name, "Deep.Function");
    EXPECT_TRUE(written[0]);
    // The function is written at its full stored size although its code is too deep to decode.
    EXPECT_EQ(static_cast<int64_t>(ReadFile(dir / "out0").size()), entries[0].size);
    EXPECT_FALSE(written[1]);
    // A failed extraction must not leave a partial file behind.
    EXPECT_FALSE(std::filesystem::exists(dir / "out1"));
    EXPECT_TRUE(written[2]);
}

struct Image {
    int width = 0, height = 0;
    // Three bytes per pixel, rows from the top down: pixel x, y starts at (y * width + x) * 3.
    // Empty when the file could not be decoded.
    std::vector<uint8_t> rgb;
};

Image ReadBmp(const std::string& path) {
    const std::vector<uint8_t> file = ReadFile(path);
    Image image;
    int channels = 0;
    stbi_uc* p = stbi_load_from_memory(file.data(), static_cast<int>(file.size()), &image.width, &image.height,
                                       &channels, 3);
    if (!p) return image;
    // The cast comes first so that the whole product is computed as size_t. The pixels are copied
    // because the decoder's buffer is freed on the next line.
    image.rgb.assign(p, p + static_cast<std::size_t>(image.width) * image.height * 3);
    stbi_image_free(p);
    return image;
}

TEST_F(UnrealDriver, ExtractsEachClassKind) {
    PackageBuilder b(69);
    // Index 0 again, read by the music below as its module type.
    b.Name("it");
    ByteWriter props;
    Properties(b, props).End();
    ByteWriter compProps;
    // These two properties, together with the second list of mip maps given to TextureData, make
    // the object a texture with compressed data.
    Properties(b, compProps).Byte("Format", 5).Bool("bHasComp", true).End();
    // One 4 x 4 block of eight bytes: two 16-bit colours, both pure red, and 32 bits of zero
    // selectors that give all 16 pixels the first colour.
    const std::vector<uint8_t> red = ByteWriter().u16(0xF800).u16(0xF800).u32(0).bytes();
    const int32_t texture = b.ImportClass("Engine", "Texture");
    b.Export(texture, "Wood", TextureData(props, 69, {{2, 2, {0, 80, 160, 240}}}));
    b.Export(texture, "Packed", TextureData(compProps, 69, {{4, 4, std::vector<uint8_t>(16, 0)}}, {{{4, 4, red}}}));
    ByteWriter sound;
    Properties(b, sound).End();
    Compact(sound, b.Name("WAV"));
    sound.i32(0);
    Compact(sound, 4);
    sound.str("RIFF");
    b.Export(b.ImportClass("Engine", "Sound"), "Hit", sound);
    ByteWriter music;
    music.u16(0).i32(0);
    Compact(music, 3);
    music.str("IMP");
    b.Export(b.ImportClass("Engine", "Music"), "Song", music);
    b.Export(b.ImportClass("Engine", "IceTexture"), "Ice", TextureData(props, 69, {{1, 1, {9}}}));
    const std::vector<Entry> entries = driver.List(Write("All.utx", b.Build()));
    ASSERT_EQ(entries.size(), 5u);

    ASSERT_TRUE(driver.ExtractFile(dir / "wood.bmp", entries[0]));
    const Image wood = ReadBmp(dir / "wood.bmp");
    ASSERT_EQ(wood.width, 2);
    // Byte 3 is the red value of the second pixel in the top row.
    EXPECT_EQ(wood.rgb[3], 80);  // grey ramp: top right pixel has index 80

    ASSERT_TRUE(driver.ExtractFile(dir / "packed.bmp", entries[1]));
    const Image packed = ReadBmp(dir / "packed.bmp");
    ASSERT_EQ(packed.width, 4);
    // Red is 31 in the five bits of 0xF800, and 31 * 8 = 248: the value is shifted up without
    // filling the low bits, so it is not 255.
    EXPECT_EQ(packed.rgb[0], 248);  // the compressed mip map, not the white ordinary one
    EXPECT_EQ(packed.rgb[1], 0);

    ASSERT_TRUE(driver.ExtractFile(dir / "hit.wav", entries[2]));
    EXPECT_EQ(ReadText(dir / "hit.wav"), "RIFF");
    ASSERT_TRUE(driver.ExtractFile(dir / "song.it", entries[3]));
    EXPECT_EQ(ReadText(dir / "song.it"), "IMP");
    EXPECT_EQ(entries[3].name, "Song.it");
    // Other classes are decoded, then written as stored.
    ASSERT_TRUE(driver.ExtractFile(dir / "ice.raw", entries[4]));
    const std::vector<uint8_t> ice = ReadFile(dir / "ice.raw");
    // As stored means the whole object, so the file is as long as the listed size.
    EXPECT_EQ(static_cast<int64_t>(ice.size()), entries[4].size);
    EXPECT_EQ(ice.back(), 0);
}

int OpenDescriptors() {
    // The count includes the descriptor opened to read the folder itself. That does not matter as
    // long as two counts are compared, as the test below does. /proc makes this Linux only.
    return static_cast<int>(std::distance(std::filesystem::directory_iterator("/proc/self/fd"),
                                          std::filesystem::directory_iterator()));
}

// The listed package is opened once for the session: its objects still
// extract, byte for byte, after the file is gone; closing lets go of it.
TEST_F(UnrealDriver, ListedPackageStaysOpenForTheSession) {
    PackageBuilder b(69);
    const int32_t soundClass = b.ImportClass("Engine", "Sound");
    std::vector<std::string> wavs;
    for (int i = 0; i < 40; ++i) {
        wavs.emplace_back("RIFF");
        // Lengths run from 104 to 1547 bytes. The letters repeat after 26 sounds but the lengths
        // never do, so data taken from the wrong object cannot compare equal.
        wavs.back().append(static_cast<std::size_t>(100 + i * 37), static_cast<char>('a' + i % 26));
        ByteWriter sound;
        Properties(b, sound).End();
        Compact(sound, b.Name("WAV"));
        sound.i32(0);
        Compact(sound, static_cast<int32_t>(wavs.back().size()));
        sound.str(wavs.back());
        b.Export(soundClass, std::string("S").append(std::to_string(i)), sound);
    }
    // Taken after the fixture has loaded the driver, so whatever loading keeps open is in both
    // counts.
    const int before = OpenDescriptors();
    const std::string path = Write("Many.uax", b.Build());
    const std::vector<Entry> entries = driver.List(path);
    ASSERT_EQ(entries.size(), wavs.size());
    // On Linux a removed file stays readable through a descriptor that is already open, so
    // extraction works only if the driver kept the package and does not reopen it by path.
    std::filesystem::remove(path);
    for (std::size_t i = 0; i < wavs.size(); ++i) {
        ASSERT_TRUE(driver.ExtractFile(dir / "s.wav", entries[i])) << i;
        EXPECT_EQ(ReadText(dir / "s.wav"), wavs[i]) << i;
    }
    // Another listing reads the new file, not the one still open.
    const std::vector<Entry> skins = driver.List(Write("Skins.utx", SkinsPackage()));
    ASSERT_EQ(skins.size(), 3u);
    ASSERT_TRUE(driver.ExtractFile(dir / "hit.wav", skins[2]));
    EXPECT_EQ(ReadText(dir / "hit.wav"), "RIFF");
    driver.CloseFormat();
    // Fails if either package is still open: the second listing must have let go of the first one,
    // and CloseFormat of the second.
    EXPECT_EQ(OpenDescriptors(), before);
}

TEST_F(UnrealDriver, FailedExtractionsReturnZeroAndWriteNothing) {
    PackageBuilder b(69);
    ByteWriter props;
    Properties(b, props).End();
    const int32_t texture = b.ImportClass("Engine", "Texture");
    b.Export(texture, "NoMips", TextureData(props, 69, {}));
    ByteWriter cut;
    Properties(b, cut).End();
    // The mip count is one, but the data stops after the first 32-bit word.
    cut.u8(1).i32(0);  // one mip map whose fields end early
    b.Export(texture, "Cut", cut);
    b.Export(texture, "Good", TextureData(props, 69, {{1, 1, {1}}}));
    // Listing does not decode the textures, so the two bad ones appear as ordinary entries and
    // fail only when extracted.
    const std::vector<Entry> entries = driver.List(Write("Bad.utx", b.Build()));
    ASSERT_EQ(entries.size(), 3u);

    struct Case {
        const char* what;
        Entry entry;
        std::string out;
        std::string reason;  // what GetErrorDetail says, its beginning
    };
    Entry outside = entries[2];
    // The exports are 0 to 2, so 3 is the first index outside the table. The other fields stay
    // those of a good entry.
    outside.dataX = 3;
    const Case cases[] = {
        {"no mip map at all", entries[0], dir / "a.bmp", "object 0 (NoMips.Texture) does not decode: "},
        {"decode error", entries[1], dir / "b.bmp", "object 1 (Cut.Texture) does not decode: "},
        {"export index out of range", outside, dir / "c.bmp", "the package has no object 3"},
        {"output not writable", entries[2], dir / "missing-folder/d.bmp",
         "cannot create the output file: No such file or directory"},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(driver.ExtractFile(c.out, c.entry)) << c.what;
        EXPECT_FALSE(std::filesystem::exists(c.out)) << c.what;
        // Only the beginning is compared, since the cause after the colon depends on the decoder.
        EXPECT_EQ(driver.GetErrorDetail().rfind(c.reason, 0), 0u) << c.what << ": " << driver.GetErrorDetail();
    }
    // The same entry failed just before because of its output path; the failures leave the listing
    // usable.
    EXPECT_TRUE(driver.ExtractFile(dir / "good.bmp", entries[2]));
    EXPECT_EQ(driver.GetErrorDetail(), "");  // a success leaves no earlier reason

    // A write that fails part way (a full device reached through a link):
    // result 0, and the device and the name leading to it are left alone.
    if (std::filesystem::exists("/dev/full")) {
        // Opening /dev/full for writing succeeds but writes fail with no space left, so the error
        // comes after the output is open.
        std::filesystem::create_symlink("/dev/full", dir / "full.bmp");
        EXPECT_FALSE(driver.ExtractFile(dir / "full.bmp", entries[2]));
        // Removing the partial output after a failure must not take away a link or device that was
        // there before.
        EXPECT_TRUE(std::filesystem::is_symlink(dir / "full.bmp"));
        EXPECT_TRUE(std::filesystem::exists("/dev/full"));
    }
}

}  // namespace
}  // namespace qrx::test
