// Writes one small archive per driver from the fixture builders, for the
// Windows check to list and extract under both builds:
//   make_windows_fixtures FOLDER
// (pak0.pak and pair.rfh with pair.rfd for the default driver, skins.utx for
// the Unreal driver; the GZP sample and a ZIP come from elsewhere).
#include <cstdio>
#include <string>

#include "mf_fixtures/quake_pak.h"
#include "mf_fixtures/rfh.h"
#include "temp_dir.h"
#include "texture_fixtures.h"
#include "unreal_fixtures.h"

namespace {

using namespace qrx::test;
using namespace qrx::test::unreal;

// A 2 x 2 grey-ramp texture (extracted as a BMP) and a sound.
std::vector<uint8_t> SkinsPackage() {
    PackageBuilder b(69);
    ByteWriter props;
    Properties(b, props).End();
    b.Export(b.ImportClass("Engine", "Texture"), "Wood", TextureData(props, 69, {{2, 2, {0, 80, 160, 240}}}), {2});
    ByteWriter sound;
    Properties(b, sound).End();
    Compact(sound, b.Name("WAV"));  // the sound's format name
    sound.i32(0);                   // position after the data (unused here)
    Compact(sound, 4);              // data length
    sound.str("RIFF");              // data
    b.Export(b.ImportClass("Engine", "Sound"), "Hit", sound);
    return b.Build();
}

std::vector<uint8_t> Stored(const std::string& text) { return {text.begin(), text.end()}; }

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_windows_fixtures FOLDER\n");
        return 2;
    }
    const std::string folder = argv[1];
    // Text with bare line feeds: a text-mode write would grow it.
    WriteFile(folder + "/pak0.pak", BuildPak({{"maps/e1m1.bsp", "BSP\x1d\n\n\r\n"},
                                              {"readme.txt", "two\nlines\n"}}));
    const RfhPair pair = BuildRfh({{"data\\one.txt", Stored("first\n"), 0, 6},
                                   {"two.bin", Stored(std::string("\x00\x1a\n\xff", 4)), 0, 4}});
    WriteFile(folder + "/pair.rfh", pair.rfh);
    WriteFile(folder + "/pair.rfd", pair.rfd);
    WriteFile(folder + "/skins.utx", SkinsPackage());
    return 0;
}
