// Every format of the default driver through the qrx program, as a user meets
// it: one fixture per reader (together covering every extension and every
// signature), listed by content and by extension, then extracted; every entry
// must come out byte for byte, and nothing else.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <nlohmann/json.hpp>

#include "byte_writer.h"
#include "mf_in_process.h"
#include "multiformat_fixtures.h"
#include "registry.h"
#include "run_command.h"
#include "temp_dir.h"

namespace qrx::test {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

using Files = std::map<std::string, std::string>;  // path below the output folder -> bytes

struct Case {
    std::string file;
    std::vector<uint8_t> bytes;
    std::string format;  // CurrentDriverInfo.Format
    Files entries = {};
    Files companions = {};            // files the reader needs beside the archive
    bool underOtherExtension = true;  // its signature alone leads to the reader
};

// Output paths use "/" whichever separator the archive's names carry.
std::string ToSlashPath(std::string name) {
    std::replace(name.begin(), name.end(), '\\', '/');
    return name;
}

std::vector<uint8_t> Compress(const std::string& text) {
    uLongf length = compressBound(text.size());
    std::vector<uint8_t> out(length);
    compress(out.data(), &length, reinterpret_cast<const Bytef*>(text.data()), text.size());
    out.resize(length);
    return out;
}

uint32_t At(const ByteWriter& w) { return static_cast<uint32_t>(w.size()); }

// ---- Scanvault, the two-file archives and DNI ----

Case Scanvault() {
    ByteWriter w;
    w.str("SVXi").u8(0x1A);  // magic
    w.u8(1);                 // version
    w.fixed("game.exe", 98);  // source file, beside the result file
    w.zeros(6);              // unread
    w.i32(2);                // entry count
    w.fixed("logo", 32).u8(1).i32(1).i32(4);     // name, type .bmp, 1-based position, size
    w.fixed("tune", 32).u8(102).i32(11).i32(5);  // name, type .wav, position, size
    return {"scan.svx", w.bytes(), "SVX", {{"logo.bmp", "0123"}, {"tune.wav", "ABCDE"}},
            {{"game.exe", "0123456789ABCDEFGHIJ"}}};
}

Case Rfh() {
    const std::string a(3000, 'a'), b = "bravo bravo bravo";
    const auto pair = BuildRfh({{"data\\a.txt", Compress(a), 2, 3000}, {"b.txt", Compress(b), 2, 17}});
    return {"x.rfh", pair.rfh, "RFH/RFD", {{"data/a.txt", a}, {"b.txt", b}},
            {{"x.rfd", std::string(pair.rfd.begin(), pair.rfd.end())}}, false};
}

Case Dta() {
    ByteWriter dta;
    dta.str("DTA_");                   // magic
    dta.str("mission").str("model!");  // data at 4 and 11
    ByteWriter cnt;
    cnt.str("COMPCNT4");   // magic
    cnt.u32(At(dta));      // size of the DTA file
    cnt.zeros(8);          // unread
    cnt.u32(3);            // record count
    cnt.u32(4).u32(7).u16(14).str("maps\\miss1.scn");  // position, size, name length, name
    cnt.u32(0).u32(0).u16(4).str("none");              // size 0: no entry
    cnt.u32(11).u32(6).u16(5).str("a.3ds");
    return {"hd.dta", dta.bytes(), "DTA/CNT", {{"maps/miss1.scn", "mission"}, {"a.3ds", "model!"}},
            {{"hd.cnt", cnt.text()}}};
}

std::string RezSignature(const std::string& secondLine) {
    auto line = [](std::string text) { return text.append(60 - text.size(), ' '); };
    return "\r\n" + line("RezMgr Version 1 Copyright (C) 1995 MONOLITH INC.") + "\r\n" + line(secondLine) +
           "\r\n\x1A";
}

Case Rez(const std::string& secondLine) {
    ByteWriter w;
    w.str(RezSignature(secondLine));  // signature
    w.i32(1);                         // version
    w.u32(0);                         // root position, patched below
    w.zeros(28);                      // unread
    w.str("wallpixnotes");            // 163: data of wall.DTX and notes.TXT
    auto file = [&w](uint32_t position, int32_t size, const std::string& type, const std::string& name) {
        w.i32(0).u32(position).i32(size).u32(0);  // kind file, data position, size, time
        w.u32(0).fixed(type, 4).u32(0);           // unread, type code reversed, unread
        w.cstr(name).u8(0);                       // name, one more empty text
    };
    const uint32_t sub = At(w);
    file(163, 7, "XTD", "wall");
    w.i32(2).zeros(12);  // ends the chain
    const uint32_t root = At(w);
    w.patch32(131, root);
    w.i32(1).u32(sub).i32(static_cast<int32_t>(root - sub)).u32(0).cstr("tex");  // directory tex
    file(170, 5, "TXT", "notes");
    w.i32(2).zeros(12);
    return {"world.rez", w.bytes(), "REZ", {{"tex/wall.DTX", "wallpix"}, {"notes.TXT", "notes"}}};
}

Case Dni() {
    // Directory records below the threshold, file records from it on.
    ByteWriter w;
    w.str("Dirt");       // signature
    w.u32(0x00010000);   // version
    w.u32(28);           // root directory record
    w.u32(0);            // threshold, patched below
    w.zeros(12);         // unread
    w.u32(0).u32(2).u32(0).u32(0);  // 28: root: name position, 2 children (patched)
    const uint32_t snd = At(w);
    w.u32(0).u32(1).u32(0);         // 44: snd: name position, 1 child (patched)
    const uint32_t threshold = At(w);
    w.patch32(12, threshold);
    const uint32_t file1 = At(w);
    w.u32(0).u32(0).u32(4).u32(0).u32(0);  // f.dat: name position, unread, size, data position, unread
    const uint32_t file2 = At(w);
    w.u32(0).u32(0).u32(3).u32(0).u32(0);  // top.txt
    const uint32_t names = At(w);
    w.u8(0).cstr("snd").cstr("f.dat").cstr("top.txt");
    const uint32_t data = At(w);
    w.str("fdatTOP");
    w.patch32(28, names).patch32(36, snd).patch32(40, file2);
    w.patch32(44, names + 1).patch32(52, file1);
    w.patch32(file1, names + 5).patch32(file1 + 12, data);
    w.patch32(file2, names + 11).patch32(file2 + 12, data + 4);
    return {"myst.dni", w.bytes(), "DNI", {{"snd/f.dat", "fdat"}, {"top.txt", "TOP"}}};
}

// ---- archives built field by field here ----

Case Grp() {
    ByteWriter w;
    w.str("KenSilverman");  // signature
    w.i32(3);               // entry count
    w.fixed("GAME.CON", 12).i32(10);
    w.fixed("EMPTY.DAT", 12).i32(0);
    w.fixed("TILES.ART", 12).i32(5);
    w.str("0123456789").str("tiles");
    return {"duke3d.grp", w.bytes(), "BLDGRP", {{"GAME.CON", "0123456789"}, {"EMPTY.DAT", ""}, {"TILES.ART", "tiles"}}};
}

Case Art() {
    ByteWriter w;
    w.i32(1).i32(3).i32(0).i32(2);  // version, tile count, first and last tile
    w.u16(2).u16(0).u16(3);         // widths
    w.u16(2).u16(5).u16(1);         // heights
    w.zeros(12);                    // attributes
    w.str("abcd").str("xyz");       // tiles 0 and 2
    return {"tiles000.art", w.bytes(), "ART", {{"texture #000000.tex", "abcd"}, {"texture #000002.tex", "xyz"}}, {},
            false};
}

Case DarkForcesGob() {
    ByteWriter w;
    w.str("GOB\x0A");  // magic
    w.u32(0);          // directory position, patched below
    w.str("levelsprite");
    w.patch32(4, At(w));
    w.i32(2);                                 // entry count
    w.i32(8).i32(5).fixed("SECBASE.LEV", 13);  // position, size, name
    w.i32(13).i32(6).fixed("DT.WAX", 13);
    return {"dark.gob", w.bytes(), "DGOB", {{"SECBASE.LEV", "level"}, {"DT.WAX", "sprite"}}};
}

Case JediKnightGob() {
    ByteWriter w;
    w.str("GOB ").i32(20).u32(0).i32(2);  // magic, version, unread, count
    w.i32(16 + 272).i32(4).fixed("3do\\mat\\dflt.mat", 128);
    w.i32(16 + 276).i32(2).fixed("jk.cfg", 128);
    w.str("mat!").str("jk");
    return {"res.gob", w.bytes(), "GOB", {{"3do/mat/dflt.mat", "mat!"}, {"jk.cfg", "jk"}}};
}

Case Dk2Wad() {
    const std::vector<Member> members = {{"Text\\menu.txt", "menu"}, {"sky.raw", "sky!!"}};
    ByteWriter w;
    w.str("DWFB").zeros(68).i32(2).zeros(12);  // magic, unread, count, unread
    uint32_t name = 88 + 40 * 2;
    uint32_t data = name + 13 + 7;
    for (const auto& m : members) {
        w.u32(0).u32(name).u32(Length(m.name)).u32(data).u32(Length(m.data)).zeros(20);
        name += Length(m.name);
        data += Length(m.data);
    }
    for (const auto& m : members) w.str(m.name);
    for (const auto& m : members) w.str(m.data);
    return {"level.wad", w.bytes(), "DWFB", {{"Text/menu.txt", "menu"}, {"sky.raw", "sky!!"}}};
}

Case Sdt() {
    ByteWriter w;
    w.i32(2).u32(12).u32(0);  // count, record positions (the second patched below)
    w.i32(40).i32(3).fixed("intro.wav", 16).zeros(16).str("one");  // head length, size, name, unread
    w.patch32(8, At(w));
    w.i32(40).i32(3).fixed("music", 16).zeros(16).str("two");
    return {"sfx.sdt", w.bytes(), "SDT", {{"intro.mp2", "one"}, {"music.mp2", "two"}}, {}, false};
}

Case Dhf() {
    ByteWriter w;
    w.str("DHF");
    w.fixed("level01.rdl", 13).i32(5).str("rdl01");
    w.fixed("font.fnt", 13).i32(3).str("fnt");
    return {"descent.hog", w.bytes(), "HOG", {{"level01.rdl", "rdl01"}, {"font.fnt", "fnt"}}};
}

Case Hog2() {
    ByteWriter w;
    w.str("HOG2").i32(2).i32(68 + 96).zeros(56);  // magic, count, first data position, unread
    w.fixed("level.d3l", 36).u32(0).i32(4).u32(0);
    w.fixed("sky.ogf", 36).u32(0).i32(3).u32(0);
    w.str("d3l!").str("ogf");
    return {"d3.mn3", w.bytes(), "HOG2", {{"level.d3l", "d3l!"}, {"sky.ogf", "ogf"}}};
}

Case Vp() {
    ByteWriter w;
    w.str("VPVP").i32(2).i32(16 + 12).i32(7);  // magic, version, directory position, count
    w.str("AAAABBBBBBBC");
    auto record = [&w](int32_t position, int32_t size, const std::string& name) {
        w.i32(position).i32(size).fixed(name, 32).u32(0);
    };
    record(0, 0, "data");
    record(0, 0, "maps");
    record(16, 4, "a.txt");
    record(0, 0, "..");
    record(20, 7, "b.txt");
    record(0, 0, "..");
    record(27, 1, "c.txt");
    return {"fs.vp", w.bytes(), "VP", {{"data/maps/a.txt", "AAAA"}, {"data/b.txt", "BBBBBBB"}, {"c.txt", "C"}}};
}

Case Vol() {
    ByteWriter w;
    w.str("VOLN").u32(0).u16(0).u16(6);  // magic, unread, directory-name block length
    w.u8(0).cstr("art\\");               // names: "" and "art\"
    w.u16(2).u32(0);                     // count, unread
    w.fixed("a.bmp", 12).u8(3).u8(1).u32(60);  // name, type, directory index, position
    w.fixed("b.txt", 12).u8(0).u8(0).u32(66);
    w.str("bitmap").str("text");
    return {"es2.vol", w.bytes(), "VOL", {{"art/a.bmp", "bitmap"}, {"b.txt", "text"}}};
}

Case Drs() {
    ByteWriter w;
    w.str("Copyright (c) 1997 Ensemble Studios.").zeros(32);  // text, unread
    w.u32(0).i32(3);                                           // table position (patched), count
    const std::string slp = "2.0Nshape", wav = "RIFF\x04\0\0\0WAVE"s, txt = "hello";
    w.str(slp).str(wav).str(txt);
    w.patch32(68, At(w));
    w.i32(7).i32(76).i32(9);
    w.i32(8).i32(85).i32(12);
    w.i32(12345).i32(97).i32(5);
    return {"graphics.drs", w.bytes(), "DRS", {{"0000000007.slp", slp}, {"0000000008.wav", wav}, {"0000012345.txt", txt}}};
}

Case Rffl() {
    ByteWriter w;
    w.str("RFFL").u32(0).i32(2).zeros(8);  // magic, unread, count, unread
    w.i32(20 + 24 + 16).i32(4).str("sound\\boom.wav").zeros(2);  // 15 bytes with the NUL, padded to 16
    w.i32(20 + 24 + 16 + 4).i32(3).str("fmv.bik").zeros(1);      // 8 bytes
    w.str("boombik");
    return {"avp.ffl", w.bytes(), "RFFL", {{"sound/boom.wav", "boom"}, {"fmv.bik", "bik"}}};
}

Case CommonFfl() {
    // The first marker and name begin with the bytes "CFFL".
    ByteWriter w;
    w.str("CF").cstr("FLOOR.TXT").u32(0xAABBCCDD).i32(5).str("floor");  // marker, name, unread, size, data
    w.u16(1).cstr("WALL.TXT").u32(0).i32(3).str("abc");
    w.u16(0xFFFF);
    return {"common.ffl", w.bytes(), "CFFL",
            {{"FLOOR.TXT", "\xDD\xCC\xBB\xAA\x05\0\0\0floor"s}, {"WALL.TXT", "\0\0\0\0\x03\0\0\0abc"s}}, {}, false};
}

Case Res() {
    ByteWriter w;
    w.u8(0x3C).u8(0xE2).u8(0x9C).u8(0x01);  // magic
    w.i32(2).i32(16 + 8).i32(14);            // count, table position, name block length
    w.str("bmp!txt!");                       // data at 16 and 20
    w.u32(0).i32(4).i32(16).u32(0).u16(9).u32(0);  // unread, size, position, unread, name length, name position
    w.u32(0).i32(4).i32(20).u32(0).u16(5).u32(9);
    w.str("tex\\a.bmpb.txt");  // the name block at the end
    return {"res.res", w.bytes(), "EIRES", {{"tex/a.bmp", "bmp!"}, {"b.txt", "txt!"}}};
}

Case Sad() {
    ByteWriter w;
    w.str("LiOnHeAd");
    w.fixed("LHAudioWaveData", 32).i32(9).str("roartheme");  // chunk name, size, data (W = 44)
    w.fixed("LHAudioBankSampleTable", 32).i32(4 + 2 * 640).u32(0);  // the table's first 4 bytes are skipped
    auto sample = [&w](const std::string& path, int32_t size, int32_t position) {
        w.fixed(path, 260).zeros(8).i32(size).i32(position).zeros(364);
    };
    sample("C:\\Audio\\Sfx\\Roar.wav", 4, 0);
    sample("Music\\theme.wav", 5, 4);
    return {"bank.sad", w.bytes(), "SAD", {{"Audio/Sfx/Roar.wav", "roar"}, {"Music/theme.wav", "theme"}}};
}

Case Snd() {
    ByteWriter w;
    w.i32(2);  // count
    w.str("ROAR").u8(0).str("wav").u8(0).zeros(31).i32(100).i32(4);  // name field, position, size
    w.str("DRUMS").u8(0).str("wav").u8(0).zeros(30).i32(104).i32(5);
    w.str("roardrums");
    return {"heroes.snd", w.bytes(), "H3SND", {{"ROAR.wav", "roar"}, {"DRUMS.wav", "drums"}}, {}, false};
}

Case Slf() {
    ByteWriter w;
    w.fixed("maps.slf", 256).fixed("data\\", 256).i32(2).u32(0);  // library name, prefix, count, unread
    w.raw({0xFF, 0xFF, 0x00, 0x02, 0x01, 0, 0, 0, 0, 0, 0, 0});
    w.str("sectorgfx");  // data at 532
    w.fixed("maps\\a.dat", 256).i32(532).i32(6).zeros(16);
    w.fixed("b.sti", 256).i32(538).i32(3).zeros(16);
    return {"maps.slf", w.bytes(), "SLF", {{"data/maps/a.dat", "sector"}, {"data/b.sti", "gfx"}}, {}, false};
}

// ---- archives from the shared fixture builders ----

Files Paths(const std::vector<Member>& members) {
    Files files;
    for (const auto& m : members) files[ToSlashPath(m.name)] = m.data;
    return files;
}

std::vector<Case> AllCases() {
    const std::vector<Member> plain = {{"first.bin", "one"}, {"second.bin", "second entry"}, {"empty.bin", ""}};
    const std::vector<Member> foldered = {{"gfx\\title.bmp", "title"}, {"readme.txt", "read me"}};
    auto zfs3 = BuildZfs(plain, 2);
    constexpr std::size_t kZfsMagicDigit = 3;
    zfs3[kZfsMagicDigit] = '3';  // "ZFS3"
    // A PFF file keeps "PFF3" at bytes 4 to 7; one that also begins with it
    // is found by the test at the start.
    auto pffAtStart = BuildPff(foldered, 32);
    std::copy_n("PFF3", 4, pffAtStart.begin());

    std::vector<Case> cases = {
        Scanvault(),
        {"pak0.pak", BuildPak({{"maps/e1m1.bsp", "bsp data"}, {"progs.dat", "progs"}}), "PACK",
         {{"maps/e1m1.bsp", "bsp data"}, {"progs.dat", "progs"}}},
        {"menu.x13", BuildPak({{"sound/goal.wav", "goal"}}), "PACK", {{"sound/goal.wav", "goal"}}},
        {"dune.pak", BuildWestwoodPak({{"intro.voc", "voice"}, {"map.cps", "map"}}), "WWPAK",
         {{"intro.voc", "voice"}, {"map.cps", "map"}}, {}, false},
        {"talk.tlk", BuildWestwoodPak({{"00001.voc", "speech"}}, true), "WWPAK", {{"00001.voc", "speech"}}, {}, false},
        {"gfx.wad", BuildWad("WAD2", {{"WALL4", 0x44, 0, "wall pixels"}, {"PALETTE", 0x40, 0, "pal"}}), "WAD2",
         {{"WALL4.mm", "wall pixels"}, {"PALETTE.pal", "pal"}}},
        {"hl.wad", BuildWad("WAD3", {{"{WATER", 0x43, 0, "water"}}), "WAD3", {{"{WATER.pmm", "water"}}},
        Dk2Wad(), Sdt(), Grp(), Art(), DarkForcesGob(), JediKnightGob(), Rfh(), Dta(), Dhf(), Hog2(), Vp(), Vol(),
        Drs(), Rffl(), CommonFfl(), Res(), Sad(), Snd(), Slf(),
        {"levels.box", BuildBox(foldered), "BOX", Paths(foldered)},
        {"cars.zfs", BuildZfs(plain, 2), "ZFS", Paths(plain)},
        {"trucks.zfs", zfs3, "ZFS", Paths(plain)},
        Rez("LithTech Resource File"), Rez(""), Dni(),
        {"mission.pbo", BuildPbo({{"scripts\\init.sqs", "hint"}, {"mission.sqm", "class Mission {};"}}), "PBO",
         {{"scripts/init.sqs", "hint"}, {"mission.sqm", "class Mission {};"}}, {}, false},
        {"quiz.awf", BuildAwf(plain), "AWF", Paths(plain), {}, false},
        {"skate.pkr", BuildPkr({{"levels/", {{"one.trg", "trigger"}}}, {"gfx/", {{"logo.bmp", "BM"}}}}), "PKR",
         {{"levels/one.trg", "trigger"}, {"gfx/logo.bmp", "BM"}}},
        {"battle.xcr", BuildXcr({{"C:\\Data\\m1.map", "map"}, {"boom.wav", "boom"}}), "XCR",
         {{"Data/m1.map", "map"}, {"boom.wav", "boom"}}},
        {"objects.far", BuildFar(foldered), "FAR", Paths(foldered)},
        {"level.hal", BuildHal({{"map.bsp", "bsp", 1, 2}, {"sky.tga", "sky"}}), "HAL", {{"map.bsp", "bsp"}, {"sky.tga", "sky"}}},
        {"cars.syn", BuildSyn(plain), "SYN", Paths(plain)},
        {"df.pff", BuildPff(plain, 36), "PFF3", Paths(plain)},
        {"c4.pff", pffAtStart, "PFF3", Paths(foldered)},
        {"sounds.bag", BuildBag({{"intro", 37, "mp3!"}, {"shot", 6, "w"}}), "BAG", {{"intro.mp3", "mp3!"}, {"shot.w", "w"}}},
        {"music.bun", BuildBun({{"SCENE", "", "scene"}, {"INTRO", "SAN", "intro"}}), "BUN",
         {{"SCENE.", "scene"}, {"INTRO.SAN", "intro"}}},
        {"cars.dat", BuildDat(plain), "DAT", Paths(plain), {}, false},
        {"tv.pod", BuildPod(foldered), "POD", Paths(foldered), {}, false},
        {"moto.bkf", BuildBkf(foldered), "BKF", Paths(foldered), {}, false},
        {"fx.sni", BuildSni("SOUNDS.SND", {{"BOOM", "bang"}, {"HIT", "hit"}}), "SNI",
         {{"BOOM.WAV", "bang"}, {"HIT.WAV", "hit"}}, {}, false},
        {"game.mtf",
         BuildMtf({MtfCompressed("data\\hero.txt", "a compressed hero, longer than eight"), MtfStored("plain.txt", "plain")}),
         "MTF", {{"data/hero.txt", "a compressed hero, longer than eight"}, {"plain.txt", "plain"}}, {}, false},
    };
    return cases;
}

class EveryFormat : public ::testing::Test {
protected:
    TempDir dir;

    // Always the default driver, whatever other drivers the build holds.
    CommandResult Qrx(std::vector<std::string> args, const std::string& folder) {
        args.insert(args.begin() + 1, {"--driver", "multiformat"});
        return RunCommand(std::string(QRX_TEST_BIN_DIR) + "/qrx", args, folder);
    }

    // The listing's format and the entry names as output paths.
    void ExpectListing(const Case& c, const std::string& folder, const std::string& file, bool shallow) {
        std::vector<std::string> args = {"list", "--json"};
        if (shallow) args.push_back("--shallow");
        args.push_back(file);
        const CommandResult r = Qrx(args, folder);
        ASSERT_EQ(r.exitCode, 0) << file << (shallow ? " --shallow: " : ": ") << r.err;
        const auto doc = nlohmann::json::parse(r.out);
        EXPECT_EQ(doc["format"], c.format) << file;
        std::vector<std::string> names;
        for (const auto& e : doc["entries"]) names.push_back(ToSlashPath(e["name"].get<std::string>()));
        std::sort(names.begin(), names.end());
        std::vector<std::string> expected;
        for (const auto& [path, bytes] : c.entries) expected.push_back(path);
        EXPECT_EQ(names, expected) << file;
    }
};

TEST_F(EveryFormat, ListedAndExtractedByteForByte) {
    const auto cases = AllCases();
    std::set<std::string> extensions;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.file);
        const fs::path folder = dir.path() / std::to_string(i);
        fs::create_directories(folder);
        WriteFile((folder / c.file).string(), c.bytes);
        for (const auto& [name, bytes] : c.companions) WriteFile((folder / name).string(), bytes);
        std::string extension = fs::path(c.file).extension().string().substr(1);
        for (char& ch : extension) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        extensions.insert(extension);

        ExpectListing(c, folder.string(), c.file, false);
        ExpectListing(c, folder.string(), c.file, true);
        if (c.underOtherExtension) {
            const std::string other = fs::path(c.file).stem().string() + ".bin";
            fs::copy_file(folder / c.file, folder / other);
            ExpectListing(c, folder.string(), other, false);
        }

        const CommandResult r = Qrx({"extract", "-o", "out", c.file}, folder.string());
        ASSERT_EQ(r.exitCode, 0) << r.err;
        Files written;
        for (const auto& e : fs::recursive_directory_iterator(folder / "out")) {
            if (e.is_regular_file()) written[fs::relative(e.path(), folder / "out").string()] = ReadText(e.path().string());
        }
        EXPECT_EQ(written, c.entries);
    }
    for (const multiformat::Format* format : multiformat::Formats()) {
        for (const multiformat::Extension& extension : format->extensions) {
            EXPECT_TRUE(extensions.contains(std::string(extension.text))) << "no fixture named *." << extension.text;
        }
    }
}

// A format lands with a fixture here, or this test names it.
TEST_F(EveryFormat, EveryFormatHasAListingFixture) {
    std::set<std::string> listed;
    const auto cases = AllCases();
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const fs::path folder = dir.path() / ("fixture" + std::to_string(i));
        fs::create_directories(folder);
        WriteFile((folder / cases[i].file).string(), cases[i].bytes);
        for (const auto& [name, bytes] : cases[i].companions) WriteFile((folder / name).string(), bytes);
        listed.insert(ListedBy((folder / cases[i].file).string()));
    }
    for (const multiformat::Format* format : multiformat::Formats()) {
        const std::string name(format->name);
        EXPECT_TRUE(listed.contains(name)) << name << " has no fixture in AllCases()";
    }
}

}  // namespace
}  // namespace qrx::test
