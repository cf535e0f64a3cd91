// Writes fuzzing seeds for the console tools' readers from the test fixture
// builders: make_tool_seeds <seed folder> (creates langcompare/, lookcompiler/).
#include <cstdio>
#include <filesystem>
#include <string>

#include "qlng_fixture.h"
#include "temp_dir.h"

// Fills two subfolders of the given folder with small inputs: language files built from one shared
// entry list, and look scripts written out as literal text.
int main(int argc, char** argv) {
    using namespace qrx::test;
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_tool_seeds FOLDER\n");
        return 2;
    }
    const std::filesystem::path root = argv[1];
    // Creates the root too if it is missing and accepts existing folders; a failure throws and
    // ends the program.
    std::filesystem::create_directories(root / "langcompare");
    std::filesystem::create_directories(root / "lookcompiler");
    const std::vector<QlngEntry> entries = {{"ABC001", "Hello"}, {"ABC002", "World"}, {"XYZ999", ""}};
    QlngV3 v3;
    v3.entries = entries;
    WriteFile((root / "langcompare/v3").string(), BuildQlngV3(v3));
    QlngV1 v1;
    v1.entries = entries;
    WriteFile((root / "langcompare/v1").string(), BuildQlngV1(v1));
    // The copy keeps the same entries, so this seed's input differs from v1 only in the two fields
    // set below.
    QlngV1 crypted = v1;
    crypted.scramble = 0x12345678;
    crypted.compressed = 1;
    WriteFile((root / "langcompare/v1-flags").string(), BuildQlngV1(crypted));
    WriteFile((root / "lookcompiler/look").string(),
              std::string("{LOOK}\n{HEADER}\nNAME = Look\nAUTHOR = someone\nOUTFILE = out.qxl\n{/HEADER}\n"
                          "{BODY}\nab = one.bmp\nWXYZ = two.bmp\n{/BODY}\n{/LOOK}\n"));
    // Opens HEADER inside BODY, holds a line without "=", and closes no section.
    WriteFile((root / "lookcompiler/bad").string(), std::string("{LOOK}\n{BODY}\n{HEADER}\nx\n"));
    return 0;
}
