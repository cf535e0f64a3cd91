// Writes the bundled sample archives of samples/ from the fixture builders,
// so the samples are ours and can be remade: make_samples <folder>.
#include <cstdio>
#include <string>

#include "gzp_fixture.h"
#include "temp_dir.h"

namespace {

using namespace qrx::test;

std::vector<uint8_t> DemoGzp() {
    // A literal run, then a back reference to it: "ab" then a copy of 4 more bytes.
    const std::vector<uint8_t> compressed = {
        0x03,              // flags: two literals, then a reference
        'a',  'b',         // literals
        0xEE, 0xF1,        // window position 0xFEE (where the "a" went), length 1 + 3
    };
    return BuildGzp({StoredMember("readme.txt", "This archive was made by qrx's own fixture builders.\n"),
                     {"maps\\level1.map", compressed, 6, 1},
                     StoredMember("sounds\\hello.wav", "RIFF....WAVEfmt ")});
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_samples FOLDER\n");
        return 2;
    }
    const std::string folder = argv[1];
    WriteFile(folder + "/demo.gzp", DemoGzp());
    std::printf("wrote %s/demo.gzp\n", folder.c_str());
    return 0;
}
