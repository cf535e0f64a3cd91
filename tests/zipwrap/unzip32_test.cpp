// The unzip32 library on its own, called through its interface as the driver
// calls it: the version record, validation, the listing callback's arguments,
// extraction into a folder, passwords, and what is never written.
#include <dlfcn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <gtest/gtest.h>

#include <zlib.h>

#include <csignal>
#include <cstddef>
#include <filesystem>
#include <stdexcept>

#include "byte_writer.h"
#include "driver_loader.h"
#include "temp_dir.h"
#include "unzip32.h"
#include "import_layout.h"
#include "zip_fixtures.h"
#include "zip_tools.h"

namespace qrx::test {
namespace {

namespace fs = std::filesystem;

// Fifteen 32-bit words, then the two name pointers at the natural alignment.
static_assert(offsetof(::DCL, fPrivilege) == 14 * 4);
static_assert(offsetof(::DCL, lpszZipFN) == (15 * 4 + alignof(char*) - 1) / alignof(char*) * alignof(char*));

// The driver's import layer and the library declare the records apart; they
// must agree on every field's place.
TEST(UnzipInterface, ImportLayerAgreesWithTheLibraryRecords) {
    const std::vector<std::size_t> library = {
        offsetof(DCL, ExtractOnlyNewer), offsetof(DCL, fQuiet), offsetof(DCL, nvflag), offsetof(DCL, noflag),
        offsetof(DCL, C_flag), offsetof(DCL, fPrivilege), offsetof(DCL, lpszZipFN), offsetof(DCL, lpszExtractDir),
        offsetof(USERFUNCTIONS, print), offsetof(USERFUNCTIONS, password),
        offsetof(USERFUNCTIONS, SendApplicationMessage), offsetof(USERFUNCTIONS, ServCallBk),
        offsetof(USERFUNCTIONS, TotalSizeComp), offsetof(USERFUNCTIONS, NumMembers),
        offsetof(USERFUNCTIONS, cchComment), sizeof(DCL), sizeof(USERFUNCTIONS), offsetof(UzpVer, unzip)};
    EXPECT_EQ(ImportLayout(), library);
}

class Library {
public:
    Library() : handle_(::dlopen((DriverDir() + "/unzip32.so").c_str(), RTLD_NOW | RTLD_LOCAL)) {
        if (!handle_) throw std::runtime_error(::dlerror());
        unzip = reinterpret_cast<decltype(unzip)>(Symbol("Wiz_SingleEntryUnzip"));
        validate = reinterpret_cast<decltype(validate)>(Symbol("Wiz_Validate"));
        version = reinterpret_cast<decltype(version)>(Symbol("UzpVersion"));
    }
    ~Library() { ::dlclose(handle_); }
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;

    decltype(&Wiz_SingleEntryUnzip) unzip;
    decltype(&Wiz_Validate) validate;
    decltype(&UzpVersion) version;

private:
    void* Symbol(const char* name) {
        void* s = ::dlsym(handle_, name);
        if (!s) throw std::runtime_error(std::string("missing ") + name);
        return s;
    }
    void* handle_;
};

ino_t InodeOf(const fs::path& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

struct Listed {
    unsigned long size, compressed;
    unsigned factor, month, day, year, hour, minute;
    char sign;
    std::string name, method;
    unsigned long crc;
    char encrypted;
};
std::vector<Listed> listed;

void UZ_WINAPI Collect(unsigned long size, unsigned long compressed, unsigned factor, unsigned month, unsigned day,
                       unsigned year, unsigned hour, unsigned minute, char sign, char* name, char* method,
                       unsigned long crc, char encrypted) {
    listed.push_back({size, compressed, factor, month, day, year, hour, minute, sign, name, method, crc, encrypted});
}

std::string suppliedPassword;
int UZ_WINAPI SupplyPassword(char* buffer, int size, const char*, const char*) {
    if (suppliedPassword.empty()) return -1;
    std::snprintf(buffer, static_cast<std::size_t>(size), "%s", suppliedPassword.c_str());
    return unzip32::kPasswordEntered;
}

std::string printed;
int UZ_WINAPI CollectPrint(char* text, unsigned long size) {
    printed.append(text, size);
    return static_cast<int>(size);
}

class UnzipLibrary : public ::testing::Test {
protected:
    Library library;
    TempDir dir;
    std::string archive;
    std::string folder;
    DCL dcl{};
    USERFUNCTIONS callbacks{};

    void SetUp() override {
        listed.clear();
        suppliedPassword.clear();
        printed.clear();
        callbacks.print = CollectPrint;
        callbacks.SendApplicationMessage = Collect;
        callbacks.password = SupplyPassword;
        dcl.fQuiet = 2;
        dcl.noflag = 1;
    }
    int List(const std::string& zip) {
        archive = zip;
        dcl.nvflag = 1;
        dcl.lpszZipFN = archive.data();
        return library.unzip(0, nullptr, 0, nullptr, &dcl, &callbacks);
    }
    // Extracts the named members (all when none) into the folder out.
    int Extract(const std::string& zip, const std::string& out, std::vector<std::string> names = {}) {
        archive = zip;
        folder = out + "/";
        fs::create_directories(out);
        dcl.nvflag = 0;
        dcl.lpszZipFN = archive.data();
        dcl.lpszExtractDir = folder.data();
        std::vector<char*> pointers;
        for (std::string& n : names) pointers.push_back(n.data());
        return library.unzip(static_cast<int>(pointers.size()), pointers.data(), 0, nullptr, &dcl, &callbacks);
    }
};

TEST_F(UnzipLibrary, VersionRecordAndValidation) {
    const auto* record = reinterpret_cast<const uint8_t*>(library.version());
    const std::string text = std::to_string(record[20]) + "." + std::to_string(record[21]) + "." +
                             std::to_string(record[22]);
    EXPECT_EQ(text, ZIPWRAP_LIBRARY_VERSION);
    EXPECT_EQ(library.version()->structlen, sizeof(UzpVer));

    std::string zip = MakeSampleZip(dir.path().string(), dir / "s.zip");
    std::string text_file = dir / "t.txt";
    WriteFile(text_file, std::string("no archive"));
    EXPECT_EQ(library.validate(zip.data(), 0), 1);
    EXPECT_EQ(library.validate(zip.data(), 1), 1);
    EXPECT_EQ(library.validate(text_file.data(), 0), 0);
    EXPECT_EQ(library.validate(nullptr, 0), 0);
}

TEST_F(UnzipLibrary, ListingPassesEachMembersFacts) {
    MakeTree(dir / "tree", {{"stored.txt", "stored text"}, {"packed.txt", std::string(1000, 'x')}});
    ASSERT_EQ(qrx::test::Run("touch -t 202401021530.00 " + Quote(dir / "tree/stored.txt") + " " +
                  Quote(dir / "tree/packed.txt")).exitCode, 0);
    ZipFolder(dir / "tree", dir / "plain.zip", "-n stored.txt");
    ZipFolder(dir / "tree", dir / "locked.zip", "-P pw");

    ASSERT_EQ(List(dir / "plain.zip"), 0);
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(callbacks.NumMembers, 2u);
    EXPECT_EQ(callbacks.TotalSize, 1000u + 11u);
    for (const Listed& m : listed) {
        const std::string content = UnzipContent(dir / "plain.zip", m.name);
        EXPECT_EQ(m.size, content.size()) << m.name;
        EXPECT_EQ(m.crc, Crc32(content)) << m.name;
        EXPECT_EQ(m.year, 2024u);
        EXPECT_EQ(m.month, 1u);
        EXPECT_EQ(m.day, 2u);
        EXPECT_EQ(m.hour, 15u);
        EXPECT_EQ(m.minute, 30u);
        EXPECT_EQ(m.encrypted, ' ');
        if (m.name == "stored.txt") {
            EXPECT_EQ(m.method, "Stored");
            EXPECT_EQ(m.compressed, m.size);
            EXPECT_EQ(m.factor, 0u);
        } else {
            EXPECT_EQ(m.method, "Defl:N");
            EXPECT_LT(m.compressed, 100u);
            EXPECT_GT(m.factor, 90u);
            EXPECT_EQ(m.sign, ' ');
        }
    }
    listed.clear();
    ASSERT_EQ(List(dir / "locked.zip"), 0);
    ASSERT_EQ(listed.size(), 2u);
    for (const Listed& m : listed) EXPECT_EQ(m.encrypted, 'E') << m.name;
}

TEST_F(UnzipLibrary, ExtractsUnderTheLastPartOfEachNameOnly) {
    const std::string zip = dir / "names.zip";
    MakeZipWithNames(zip, {{"../up.txt", "up"}, {"a/b/deep.txt", "deep"}, {"x\\y\\win.txt", "win"},
                           {"a/..", "dots"}, {"folder/", ""}, {"/abs.txt", "abs"}});
    // The unsafe name is refused; the others are written.
    EXPECT_EQ(Extract(zip, dir / "out"), unzip32::kError);
    EXPECT_EQ(TreeOf(dir / "out"), (std::vector<std::string>{"abs.txt", "deep.txt", "up.txt", "win.txt"}));
    EXPECT_EQ(TreeOf(dir.path().string()),
              (std::vector<std::string>{"names.zip", "out", "out/abs.txt", "out/deep.txt", "out/up.txt",
                                        "out/win.txt"}));
    EXPECT_EQ(ReadText(dir / "out/win.txt"), "win");
}

TEST_F(UnzipLibrary, NamesMatchExactlyOrWithoutRegardToCase) {
    const std::string zip = MakeSampleZip(dir.path().string(), dir / "s.zip");
    EXPECT_EQ(Extract(zip, dir / "exact", {"a/b/c.txt"}), 0);
    EXPECT_EQ(TreeOf(dir / "exact"), std::vector<std::string>{"c.txt"});
    EXPECT_EQ(Extract(zip, dir / "strict", {"A/B/C.TXT"}), unzip32::kNotFound);
    EXPECT_TRUE(TreeOf(dir / "strict").empty());
    dcl.C_flag = 1;
    EXPECT_EQ(Extract(zip, dir / "loose", {"A/B/C.TXT"}), 0);
    EXPECT_EQ(ReadText(dir / "loose/c.txt"), "the c file\n");
}

TEST_F(UnzipLibrary, EncryptedMembersNeedTheRightPassword) {
    MakeTree(dir / "tree", {{"secret.txt", "hidden words"}});
    ZipFolder(dir / "tree", dir / "locked.zip", "-P right");
    // The classic encryption checks a password against one byte, which a
    // wrong one passes about once in 256 archives (their headers are random);
    // it then fails on the data instead, and still writes nothing.
    const struct {
        const char* password;
        int result;
        int luckyResult;
    } cases[] = {{"", unzip32::kBadPassword, unzip32::kBadPassword},
                 {"wrong", unzip32::kBadPassword, unzip32::kBadData},
                 {"right", unzip32::kOk, unzip32::kOk}};
    int n = 0;
    for (const auto& c : cases) {
        suppliedPassword = c.password;
        const std::string out = dir / ("out" + std::to_string(n++));
        const int result = Extract(dir / "locked.zip", out);
        EXPECT_TRUE(result == c.result || result == c.luckyResult) << c.password << ": " << result;
        if (c.result == unzip32::kOk) {
            EXPECT_EQ(ReadText(out + "/secret.txt"), "hidden words");
        } else {
            EXPECT_TRUE(TreeOf(out).empty()) << c.password;
        }
    }
}

TEST_F(UnzipLibrary, FailedMembersLeaveNothingAndExistingFilesFollowNoflag) {
    std::string big(3 << 20, 'q');
    for (std::size_t i = 0; i < big.size(); i += 97) big[i] = static_cast<char>(i);
    MakeTree(dir / "tree", {{"big.bin", big}});
    ZipFolder(dir / "tree", dir / "bad.zip", "-0");
    FlipByte(dir / "bad.zip", fs::file_size(dir / "bad.zip") - 200);
    EXPECT_EQ(Extract(dir / "bad.zip", dir / "out"), unzip32::kBadData);
    EXPECT_TRUE(TreeOf(dir / "out").empty());

    MakeZipWithNames(dir / "good.zip", {{"f.txt", "new"}});
    MakeTree(dir / "keep", {{"f.txt", "old"}});
    dcl.noflag = 0;
    EXPECT_EQ(Extract(dir / "good.zip", dir / "keep"), 0);
    EXPECT_EQ(ReadText(dir / "keep/f.txt"), "old");
    dcl.noflag = 1;
    EXPECT_EQ(Extract(dir / "good.zip", dir / "keep"), 0);
    EXPECT_EQ(ReadText(dir / "keep/f.txt"), "new");
    EXPECT_EQ(TreeOf(dir / "keep"), std::vector<std::string>{"f.txt"});
}

TEST_F(UnzipLibrary, ReplacesLinksAndPipesWithoutFollowingThemAndWritesFilesInPlace) {
    const std::string large(2 << 20, 'b');  // streamed through a temporary file
    MakeZipWithNames(dir / "m.zip", {{"link.txt", "small"}, {"pipe.txt", "small too"}, {"big.bin", large},
                                     {"same.txt", "in place"}});
    const fs::path out = dir.path() / "out";
    fs::create_directories(out);
    WriteFile(dir / "victim.txt", std::string("untouched"));
    fs::create_symlink(dir.path() / "victim.txt", out / "link.txt");
    fs::create_symlink(dir.path() / "victim.txt", out / "big.bin");
    ASSERT_EQ(::mkfifo((out / "pipe.txt").c_str(), 0666), 0);  // no reader: a blocking open would hang
    WriteFile((out / "same.txt").string(), std::string("an older and longer content"));
    fs::create_hard_link(out / "same.txt", dir.path() / "other-name.txt");

    EXPECT_EQ(Extract(dir / "m.zip", out.string()), 0);
    EXPECT_EQ(ReadText(dir / "victim.txt"), "untouched");
    for (const auto& [name, content] : {std::pair<std::string, std::string>{"link.txt", "small"},
                                        {"pipe.txt", "small too"}, {"big.bin", large}, {"same.txt", "in place"}}) {
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(out / name))) << name;
        EXPECT_EQ(ReadText((out / name).string()), content) << name;
    }
    EXPECT_EQ(ReadText(dir / "other-name.txt"), "in place");  // the same file under its other name
}

// A member too large to decode whole goes straight into a free output, or
// into an empty one in place (it keeps its inode), never through a temporary
// file; stored and deflated data read across many pieces of the archive.
TEST_F(UnzipLibrary, LargeMembersAreWrittenInPlaceIntoFreeOrEmptyOutputs) {
    std::string big(5 << 20, '\0');
    uint32_t x = 7;
    for (char& c : big) c = static_cast<char>('a' + ((x = x * 1103515245 + 12345) >> 24) % 16);
    MakeTree(dir / "tree", {{"big.bin", big}});
    for (const char* method : {"-0", "-6"}) {
        const std::string zip = dir / (std::string(method) + ".zip");
        ZipFolder(dir / "tree", zip, method);
        for (const bool reserved : {false, true}) {
            const std::string tag = std::string(method) + (reserved ? " reserved" : " free");
            const fs::path out = dir.path() / ("out" + tag);
            fs::create_directories(out);
            ino_t inode = 0;
            if (reserved) {
                WriteFile((out / "big.bin").string(), std::string());
                inode = InodeOf(out / "big.bin");
            }
            ASSERT_EQ(Extract(zip, out.string(), {"big.bin"}), unzip32::kOk) << tag;
            EXPECT_TRUE(ReadText((out / "big.bin").string()) == big) << tag;
            if (reserved) {
                EXPECT_EQ(InodeOf(out / "big.bin"), inode) << tag;
            }
            EXPECT_EQ(TreeOf(out.string()), std::vector<std::string>{"big.bin"}) << tag;
        }
    }
}

// Members taken one call at a time, front to back or back to front, come out
// whole from an archive several times larger than what is read at once.
TEST_F(UnzipLibrary, MembersComeOutWholeInEitherOrder) {
    std::vector<std::pair<std::string, std::string>> members;
    uint32_t x = 99;
    for (int i = 0; i < 48; ++i) {
        std::string data(20000 + 997 * i, '\0');
        for (char& c : data) c = static_cast<char>((x = x * 1103515245 + 12345) >> 24);
        std::string name = std::to_string(i);
        name.insert(0, 1, 'm');
        name += ".bin";
        members.push_back({name, data});
    }
    const std::string zip = dir / "many.zip";
    MakeZipWithNames(zip, members);
    ASSERT_GT(fs::file_size(zip), 1u << 20);
    ASSERT_EQ(List(zip), 0);
    for (const bool backwards : {false, true}) {
        const std::string out = dir / (backwards ? "back" : "front");
        for (std::size_t n = 0; n < members.size(); ++n) {
            const auto& [name, data] = members[backwards ? members.size() - 1 - n : n];
            ASSERT_EQ(Extract(zip, out, {name}), unzip32::kOk) << name;
            EXPECT_TRUE(ReadText(out + "/" + name) == data) << (backwards ? "backwards " : "") << name;
        }
    }
}

// Extractions after a listing read the file that listing opened; when the name
// has come to mean another file, they fail until the name is listed again.
TEST_F(UnzipLibrary, ExtractionsNeverSwitchToAnotherFileOfTheListedName) {
    const std::string zip = dir / "a.zip";
    MakeZipWithNames(zip, {{"m.txt", "listed"}});
    MakeZipWithNames(dir / "b.zip", {{"m.txt", "replacement"}});
    MakeZipWithNames(dir / "other.zip", {{"o.txt", "unlisted archive"}});
    ASSERT_EQ(List(zip), 0);
    EXPECT_EQ(Extract(zip, dir / "before", {"m.txt"}), 0);
    EXPECT_EQ(ReadText(dir / "before/m.txt"), "listed");

    fs::rename(dir / "b.zip", zip);
    EXPECT_EQ(Extract(zip, dir / "after", {"m.txt"}), unzip32::kNoZip);
    EXPECT_TRUE(TreeOf(dir / "after").empty());
    // An archive never listed is read as its name finds it, and changes nothing.
    EXPECT_EQ(Extract(dir / "other.zip", dir / "unlisted"), 0);
    EXPECT_EQ(ReadText(dir / "unlisted/o.txt"), "unlisted archive");
    EXPECT_EQ(Extract(zip, dir / "after", {"m.txt"}), unzip32::kNoZip);

    ASSERT_EQ(List(zip), 0);
    EXPECT_EQ(Extract(zip, dir / "relisted", {"m.txt"}), 0);
    EXPECT_EQ(ReadText(dir / "relisted/m.txt"), "replacement");
}

// Raw deflate data of text, as a ZIP member holds it.
std::string RawDeflate(const std::string& text) {
    z_stream z{};
    if (deflateInit2(&z, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) throw std::runtime_error("deflateInit2");
    std::string out(deflateBound(&z, text.size()), '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    z.avail_in = static_cast<uInt>(text.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    const int result = deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    if (result != Z_STREAM_END) throw std::runtime_error("deflate");
    return out;
}

// What the directory declares of a member, next to the bytes it holds.
struct MemberFacts {
    uint16_t method;
    uint32_t crc;
    uint32_t compressedSize;
    uint32_t size;
    std::string data;  // what follows the local header, up to the directory
};

// An archive of one member named name, with the same facts in its local and
// its central header.
std::vector<uint8_t> OneMemberZip(const std::string& name, const MemberFacts& m) {
    ByteWriter w;
    w.u32(0x04034B50);                                  // local header signature
    w.u16(20);                                          // version needed
    w.u16(0);                                           // flags
    w.u16(m.method);                                    // method
    w.u16(0).u16(0x21);                                 // time, date (1980-01-01)
    w.u32(m.crc).u32(m.compressedSize).u32(m.size);     // CRC, compressed and plain size
    w.u16(static_cast<uint16_t>(name.size()));          // name length
    w.u16(0);                                           // extra length
    w.str(name);
    w.str(m.data);
    const std::size_t central = w.size();
    w.u32(0x02014B50);                                  // central header signature
    w.u16(20).u16(20);                                  // made by, needed
    w.u16(0);                                           // flags
    w.u16(m.method);                                    // method
    w.u16(0).u16(0x21);                                 // time, date
    w.u32(m.crc).u32(m.compressedSize).u32(m.size);     // CRC, sizes
    w.u16(static_cast<uint16_t>(name.size()));          // name length
    w.u16(0).u16(0);                                    // extra, comment lengths
    w.u16(0);                                           // disk
    w.u16(0).u32(0);                                    // internal, external attributes
    w.u32(0);                                           // local header at the start
    w.str(name);
    const std::size_t end = w.size();
    w.u32(0x06054B50);                                  // end record signature
    w.u16(0).u16(0);                                    // this disk, directory's disk
    w.u16(1).u16(1);                                    // entries on this disk, in all
    w.u32(static_cast<uint32_t>(end - central));        // directory size
    w.u32(static_cast<uint32_t>(central));              // directory offset
    w.u16(0);                                           // comment length
    return w.bytes();
}

// Damaged members, small (decoded whole) and large (streamed): each fails
// with the same code and message, and leaves no file behind.
TEST_F(UnzipLibrary, DamagedMembersFailAlikeAndLeaveNothing) {
    constexpr uint16_t kStore = 0;
    constexpr uint16_t kDeflate = 8;
    std::string large(3 << 20, '\0');
    uint32_t x = 5;
    for (char& c : large) c = static_cast<char>('a' + ((x = x * 1103515245 + 12345) >> 24) % 8);
    for (const std::string& text : {std::string("a small member, a small member, a small member\n"), large}) {
        const uint32_t crc = Crc32(text);
        const auto size = static_cast<uint32_t>(text.size());
        const std::string packed = RawDeflate(text);
        const auto packedSize = static_cast<uint32_t>(packed.size());
        const std::string half = packed.substr(0, packed.size() / 2);
        std::string corrupt = packed;
        corrupt[0] = static_cast<char>(0x07);  // a final block of the reserved type
        const struct {
            const char* what;
            MemberFacts member;
            int result;
        } cases[] = {
            {"deflated", {kDeflate, crc, packedSize, size, packed}, unzip32::kOk},
            {"stored", {kStore, crc, size, size, text}, unzip32::kOk},
            {"deflated, trailing bytes after the stream", {kDeflate, crc, packedSize + 3, size, packed + "xyz"},
             unzip32::kOk},
            {"deflated, wrong CRC", {kDeflate, crc ^ 1, packedSize, size, packed}, unzip32::kBadData},
            {"stored, wrong CRC", {kStore, crc ^ 0x80000000, size, size, text}, unzip32::kBadData},
            {"deflated, stream ends before the size", {kDeflate, crc, packedSize, size + 1, packed},
             unzip32::kBadData},
            {"deflated, stream runs past the size", {kDeflate, crc, packedSize, size - 1, packed},
             unzip32::kBadData},
            {"deflated, raw data cut short", {kDeflate, crc, packedSize / 2, size, half}, unzip32::kBadData},
            {"deflated, archive ends inside the stream", {kDeflate, crc, packedSize, size, half},
             unzip32::kBadData},
            // The stream is whole: what its declared raw size claims beyond it is never read.
            {"deflated, raw size past the archive's end", {kDeflate, crc, packedSize + 4096, size, packed},
             unzip32::kOk},
            {"stored, raw data past the archive's end", {kStore, crc, size + 10, size + 10, text},
             unzip32::kBadData},
            {"stored, sizes disagree", {kStore, crc, size, size + 1, text + "z"}, unzip32::kBadData},
            {"deflated, undecodable stream", {kDeflate, crc, packedSize, size, corrupt}, unzip32::kBadData},
        };
        const std::string kind = text.size() > 1000 ? " (large)" : " (small)";
        for (const auto& c : cases) {
            const std::string tag = c.what + kind;
            const std::string zip = dir / (tag + ".zip");
            WriteFile(zip, OneMemberZip("m.bin", c.member));
            const std::string out = dir / tag;
            printed.clear();
            dcl.fQuiet = 0;
            EXPECT_EQ(Extract(zip, out), c.result) << tag;
            if (c.result == unzip32::kOk) {
                EXPECT_TRUE(ReadText(out + "/m.bin") == text) << tag;
                EXPECT_EQ(printed, "") << tag;
            } else {
                EXPECT_TRUE(TreeOf(out).empty()) << tag;
                EXPECT_EQ(printed, "m.bin: not extracted (error " + std::to_string(c.result) + ")\n") << tag;
            }
        }
    }
    // An empty member whether stored, or deflated with or without a stream.
    const std::string empty = RawDeflate("");
    const struct {
        const char* what;
        MemberFacts member;
        int result;
    } empties[] = {
        {"stored", {kStore, 0, 0, 0, ""}, unzip32::kOk},
        {"deflated", {kDeflate, 0, static_cast<uint32_t>(empty.size()), 0, empty}, unzip32::kOk},
        {"deflated, no stream", {kDeflate, 0, 0, 0, ""}, unzip32::kOk},
    };
    for (const auto& c : empties) {
        const std::string zip = dir / "empty.zip";
        WriteFile(zip, OneMemberZip("e.bin", c.member));
        const std::string out = dir / (std::string("empty ") + c.what);
        EXPECT_EQ(Extract(zip, out), c.result) << c.what;
        if (c.result == unzip32::kOk) {
            EXPECT_EQ(ReadText(out + "/e.bin"), "") << c.what;
        }
    }
}

// A write that fails part way through a large member (here: past the
// process's file size limit) fails the member as a disk error, whether the
// member goes in place or through a temporary file, and leaves nothing.
TEST_F(UnzipLibrary, AWriteFailingMidwayFailsTheMemberAndLeavesNothing) {
    std::string big(6 << 20, '\0');
    uint32_t x = 3;
    for (char& c : big) c = static_cast<char>('a' + ((x = x * 1103515245 + 12345) >> 24) % 16);
    MakeTree(dir / "tree", {{"big.bin", big}});
    ZipFolder(dir / "tree", dir / "big.zip", "-6");
    const fs::path out = dir.path() / "out";
    fs::create_directories(out);
    WriteFile((out / "old.bin").string(), std::string("old content"));

    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    const auto previous = std::signal(SIGXFSZ, SIG_IGN);  // a write past the limit then fails with EFBIG
    rlimit limited = saved;
    limited.rlim_cur = 3 << 20;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
    const int free = Extract(dir / "big.zip", out.string(), {"big.bin"});
    fs::rename(dir / "tree/big.bin", dir / "tree/old.bin");
    ::setrlimit(RLIMIT_FSIZE, &saved);
    ZipFolder(dir / "tree", dir / "old.zip", "-6");
    ::setrlimit(RLIMIT_FSIZE, &limited);
    const int replacing = Extract(dir / "old.zip", out.string(), {"old.bin"});
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous);

    EXPECT_EQ(free, unzip32::kDisk);
    EXPECT_EQ(replacing, unzip32::kDisk);
    EXPECT_EQ(TreeOf(out.string()), std::vector<std::string>{"old.bin"});
    EXPECT_EQ(ReadText((out / "old.bin").string()), "old content");
}

TEST_F(UnzipLibrary, RefusesBadCallsAndOptionsItDoesNotOffer) {
    const std::string zip = MakeSampleZip(dir.path().string(), dir / "s.zip");
    dcl.ndflag = 1;  // keep folders: not offered
    EXPECT_EQ(Extract(zip, dir / "out"), unzip32::kParameter);
    EXPECT_TRUE(TreeOf(dir / "out").empty());
    dcl.ndflag = 0;
    EXPECT_EQ(library.unzip(0, nullptr, 0, nullptr, nullptr, &callbacks), unzip32::kParameter);
    EXPECT_EQ(library.unzip(1, nullptr, 0, nullptr, &dcl, &callbacks), unzip32::kParameter);
    EXPECT_EQ(List(dir / "missing.zip"), unzip32::kNoZip);
}

}  // namespace
}  // namespace qrx::test
