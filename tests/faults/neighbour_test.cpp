// A neighbour who may write into the output folder renames a link (or a FIFO)
// over every name that appears there while qrx extracts. Whatever it does,
// no byte lands outside the output folder and no run hangs. Each driver that
// writes its outputs itself gets a row.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zip.h>
#include <zlib.h>

#include <filesystem>
#include <functional>
#include <map>

#include "driver_loader.h"
#include "fault_support.h"
#include "gzp_fixture.h"
#include "mf_fixtures_b.h"
#include "multiformat_fixtures.h"
#include "temp_dir.h"
#include "texture_fixtures.h"

namespace qrx::test {
namespace {

namespace fs = std::filesystem;
using namespace unreal;

constexpr int kEntries = 24;  // names per archive: many chances to win a race
constexpr int kRuns = 3;      // per driver, bait and mode
constexpr std::size_t kPayload = 16 * 1024;

using Files = std::map<std::string, std::vector<uint8_t>>;

std::string Payload(int i) { return std::string(kPayload, static_cast<char>('a' + i % 26)); }

// prefix, i, extension; built by appending, since GCC 12 prints a false
// -Wrestrict for the inlined concatenation.
std::string IndexedName(std::string_view prefix, int i, std::string_view extension) {
    std::string name(prefix);
    name += std::to_string(i);
    name += extension;
    return name;
}

// Textures (written as bitmaps) held by one package object.
Files Textures() {
    PackageBuilder b(69);
    ByteWriter props;
    Properties(b, props).End();
    const int32_t package = b.Export(b.ImportClass("Core", "Package"), "Skins", std::vector<uint8_t>{});
    const int32_t texture = b.ImportClass("Engine", "Texture");
    for (int i = 0; i < kEntries; ++i) {
        b.Export(texture, "Wood" + std::to_string(i), TextureData(props, 69, {{2, 2, {0, 80, 160, 240}}}), {package});
    }
    return {{"skins.utx", b.Build()}};
}

// Sounds, written as their stored data.
Files Sounds() {
    PackageBuilder b(69);
    const int32_t sound = b.ImportClass("Engine", "Sound");
    for (int i = 0; i < kEntries; ++i) {
        ByteWriter data;
        Properties(b, data).End();
        Compact(data, b.Name("WAV"));  // format name
        data.i32(0);                   // offset of the next object
        Compact(data, static_cast<int32_t>(kPayload));
        data.str(Payload(i));
        b.Export(sound, "Hit" + std::to_string(i), data);
    }
    return {{"hits.uax", b.Build()}};
}

Files GzpCompressed() {
    std::vector<GzpMember> members;
    for (int i = 0; i < kEntries; ++i) {
        const std::string name = IndexedName(i % 2 ? "sub\\m" : "m", i, ".dat");
        members.push_back({name, LzssLiterals(Payload(i)), static_cast<int32_t>(kPayload), 1});
    }
    return {{"pack.gzp", BuildGzp(members)}};
}

Files RfhZlib() {
    std::vector<RfhMember> members;
    for (int i = 0; i < kEntries; ++i) {
        const std::string data = Payload(i);
        uLongf length = compressBound(static_cast<uLong>(data.size()));
        std::vector<uint8_t> packed(length);
        compress(packed.data(), &length, reinterpret_cast<const Bytef*>(data.data()), static_cast<uLong>(data.size()));
        packed.resize(length);
        members.push_back({IndexedName("z", i, ".txt"), packed, 2, static_cast<int32_t>(data.size())});
    }
    const RfhPair pair = BuildRfh(members);
    return {{"data.rfh", pair.rfh}, {"data.rfd", pair.rfd}};
}

Files MtfCompressedEntries() {
    std::vector<MtfMember> members;
    for (int i = 0; i < kEntries; ++i) members.push_back(MtfCompressed(IndexedName("t", i, ".txt"), Payload(i)));
    return {{"texts.mtf", BuildMtf(members)}};
}

Files Zip() {
    TempDir scratch;
    const std::string path = scratch / "a.zip";
    int error = 0;
    zip_t* zip = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    std::vector<std::string> contents;
    for (int i = 0; i < kEntries; ++i) contents.push_back(Payload(i));
    for (int i = 0; i < kEntries; ++i) {
        zip_source_t* source = zip_source_buffer(zip, contents[i].data(), contents[i].size(), 0);
        const std::string name = IndexedName(i % 2 ? "sub/z" : "z", i, ".bin");
        zip_file_add(zip, name.c_str(), source, ZIP_FL_ENC_UTF_8);
    }
    zip_close(zip);
    return {{"a.zip", ReadFile(path)}};
}

struct Row {
    const char* driver;
    const char* archive;  // the file qrx is given; the others are its companions
    std::function<Files()> build;
};

const Row kRows[] = {
    {"unrealpkg", "skins.utx", Textures},
    {"unrealpkg", "hits.uax", Sounds},
    {"gzpdriver", "pack.gzp", GzpCompressed},
    {"multiformat", "data.rfh", RfhZlib},
    {"multiformat", "texts.mtf", MtfCompressedEntries},
    {"zipwrap", "a.zip", Zip},
};

TEST(Neighbour, SwappedLinksAndPipesNeverRedirectOrBlockAWrite) {
    for (const Row& row : kRows) {
        if (!fs::exists(DriverDir() + "/" + row.driver + ".so")) continue;
        const Files files = row.build();
        for (const auto bait : {Neighbour::Bait::Link, Neighbour::Bait::Fifo}) {
            for (int run = 0; run < kRuns; ++run) {
                SCOPED_TRACE(std::string(row.driver) + " " + row.archive +
                             (bait == Neighbour::Bait::Link ? " link" : " fifo") + " run " + std::to_string(run));
                TempDir work;
                // The neighbour (another user) must reach the output folder,
                // and may write in it and in a subfolder made beforehand.
                fs::permissions(work.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                                 fs::perms::others_read | fs::perms::others_exec);
                for (const auto& [name, bytes] : files) WriteFile(work / name, bytes);
                const fs::path outside = work.path() / "outside";
                WriteFile(outside.string(), std::string("keep"));
                const fs::path out = work.path() / "out";
                fs::create_directories(out / "sub");
                fs::permissions(out, fs::perms::all);
                fs::permissions(out / "sub", fs::perms::all);
                Neighbour neighbour(out, outside, bait);
                const std::string archive = row.archive;
                for (const bool overwrite : {false, true}) {
                    std::vector<std::string> args = {"extract", "--quiet", "-o", "out", archive};
                    if (overwrite) args.insert(args.begin() + 1, "--overwrite");
                    Background qrx(WithFakeDrivers(args), work.path());
                    const int code = qrx.Wait();
                    ASSERT_NE(code, -1) << "qrx hung";
                    EXPECT_EQ(code, 0) << qrx.err().substr(0, 500);
                }
                EXPECT_TRUE(ReadText(outside.string()) == "keep") << "the file outside the output folder was written";
                EXPECT_EQ(LeftoversIn(out), std::vector<std::string>{});
            }
        }
    }
}

}  // namespace
}  // namespace qrx::test
