// Writes the folder of archives the browser test serves: make_browser_fixtures FOLDER.
// Every archive comes from the project's own fixture builders.
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "byte_writer.h"
#include "mf_fixtures/quake_pak.h"
#include "temp_dir.h"
#include "texture_fixtures.h"
#include "zip_fixtures.h"

namespace {

using namespace qrx::test;

// The sides of the Unreal texture and of the Quake picture, which the test
// compares with the previews' natural sizes.
constexpr int32_t kTextureWidth = 64;
constexpr int32_t kTextureHeight = 32;
constexpr uint32_t kPicWidth = 48;
constexpr uint32_t kPicHeight = 24;
// Enough rows that only a virtual table stays quick.
constexpr int kManyEntries = 20000;

std::string Text(const std::vector<uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

// A quarter second of 8-bit mono PCM: a square wave.
std::string Wav() {
    constexpr uint32_t kRate = 8000;
    constexpr uint32_t kSamples = kRate / 4;
    ByteWriter w;
    w.str("RIFF").u32(36 + kSamples).str("WAVE");  // RIFF header; the size after this field
    w.str("fmt ").u32(16);                         // format chunk, 16 bytes
    w.u16(1);                                      // PCM
    w.u16(1);                                      // channels
    w.u32(kRate);                                  // sample rate
    w.u32(kRate);                                  // bytes per second
    w.u16(1);                                      // block align
    w.u16(8);                                      // bits per sample
    w.str("data").u32(kSamples);                   // data chunk
    for (uint32_t i = 0; i < kSamples; ++i) w.u8((i / 10) % 2 ? 0xA0 : 0x60);
    return Text(w.bytes());
}

// Index of a colourful pattern: diagonal bands crossed by a checker.
uint8_t Pattern(uint32_t x, uint32_t y) {
    return static_cast<uint8_t>(((x + y) * 4 + ((x / 8 + y / 8) % 2) * 128) & 0xFF);
}

// 256 colours around the hue circle, red to blue.
std::vector<std::array<uint8_t, 3>> Rainbow() {
    std::vector<std::array<uint8_t, 3>> colours;
    for (int i = 0; i < 256; ++i) {
        const int phase = i % 128;
        const auto rise = static_cast<uint8_t>(phase * 2);
        colours.push_back(i < 128 ? std::array<uint8_t, 3>{static_cast<uint8_t>(255 - rise), rise, 96}
                                  : std::array<uint8_t, 3>{96, static_cast<uint8_t>(255 - rise), rise});
    }
    return colours;
}

// Quake's gfx/palette.lmp: 256 RGB triples.
std::string QuakePalette() {
    ByteWriter w;
    for (const auto& c : Rainbow()) w.u8(c[0]).u8(c[1]).u8(c[2]);
    return Text(w.bytes());
}

// A Quake picture lump: width, height, then one palette index per pixel.
std::string QuakePic() {
    ByteWriter w;
    w.u32(kPicWidth).u32(kPicHeight);
    for (uint32_t y = 0; y < kPicHeight; ++y) {
        for (uint32_t x = 0; x < kPicWidth; ++x) w.u8(Pattern(x, y));
    }
    return Text(w.bytes());
}

// A 4 x 2 24-bit BMP, bottom row first, rows padded to 4 bytes.
std::string Bmp() {
    constexpr uint32_t kHeaders = 14 + 40;
    constexpr uint32_t kRowBytes = 12;
    ByteWriter w;
    w.str("BM").u32(kHeaders + 2 * kRowBytes).u32(0).u32(kHeaders);  // file header: size, reserved, pixels at
    w.u32(40).i32(4).i32(2).u16(1).u16(24);                          // info header: size, sides, planes, bits
    w.u32(0).u32(2 * kRowBytes).i32(2835).i32(2835).u32(0).u32(0);   // no compression, image size, resolution
    for (int row = 0; row < 2; ++row) {
        for (int x = 0; x < 4; ++x) w.u8(static_cast<uint8_t>(x * 60)).u8(row ? 200 : 40).u8(255);  // B, G, R
    }
    return Text(w.bytes());
}

std::string Blob(std::size_t size) {
    std::string bytes;
    for (std::size_t i = 0; i < size; ++i) bytes += static_cast<char>((i * 37 + 11) & 0xFF);
    return bytes;
}

std::vector<uint8_t> QuakePak() {
    return BuildPak({
        {"readme.txt", "Welcome to the test game.\nThe maps are in maps/, the sounds in sound/.\n"},
        {"gfx/palette.lmp", QuakePalette()},
        {"gfx/title.lmp", QuakePic()},
        {"sound/misc/hello.wav", Wav()},
        {"music/theme.mod", "M.K." + Blob(300)},
        {"maps/start.bsp", Blob(5000)},
        // Entry names are hostile input; the page must show this one as text.
        {"docs/<img src=x onerror=alert(1)>.txt", "not markup\n"},
    });
}

std::vector<uint8_t> ManyPak() {
    std::vector<PakMember> members;
    for (int i = 0; i < kManyEntries; ++i) {
        char name[40];
        std::snprintf(name, sizeof name, "maps/part%02d/chunk%05d.dat", i / 1000, i);
        members.push_back({name, std::to_string(i)});
    }
    return BuildPak(members);
}

// An Unreal package with a palette and one 8-bit texture that uses it.
std::vector<uint8_t> TexturePackage() {
    using namespace qrx::test::unreal;
    PackageBuilder b(69);
    std::vector<std::array<uint8_t, 4>> colours;
    for (const auto& c : Rainbow()) colours.push_back({c[0], c[1], c[2], 0});
    const int32_t palette = b.Export(b.ImportClass("Engine", "Palette"), "WoodPal", PaletteData(b, colours));
    ByteWriter props;
    Properties(b, props).Object("Palette", palette).End();
    std::vector<uint8_t> pixels;
    for (int32_t y = 0; y < kTextureHeight; ++y) {
        for (int32_t x = 0; x < kTextureWidth; ++x) pixels.push_back(Pattern(x, y));
    }
    b.Export(b.ImportClass("Engine", "Texture"), "Wood",
             TextureData(props, 69, {{kTextureWidth, kTextureHeight, pixels}}));
    return b.Build();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_browser_fixtures FOLDER\n");
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    std::filesystem::create_directories(folder / "id1");
    std::filesystem::create_directories(folder / "big");
    WriteFile((folder / "id1/pak0.pak").string(), QuakePak());
    WriteFile((folder / "big/many.pak").string(), ManyPak());
    WriteFile((folder / "textures.utx").string(), TexturePackage());
    MakeZipWithNames((folder / "demo.zip").string(), {{"docs/manual.txt", "How to play: press the keys.\n"},
                                                      {"docs/notes/todo.txt", "nothing left\n"},
                                                      {"pics/logo.bmp", Bmp()},
                                                      {"data/blob.bin", Blob(700)}});
    return 0;
}
