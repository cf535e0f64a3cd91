/*
 * Builds ZIP archives for tests in three ways: by running zip on a folder tree, through libzip,
 * and by writing each header field through a ByteWriter. The first two leave an archive on disk,
 * which the patch functions then load, change in memory and write back. The field writers return
 * bytes instead, and the caller decides where they go. All of them throw or return a complete
 * archive, so a test never goes on with a half-made one by mistake.
 */
#include "zip_fixtures.h"

#include <zip.h>

#include <filesystem>
#include <memory>
#include <stdexcept>

#include "byte_writer.h"
#include "temp_dir.h"
#include "zip_tools.h"

namespace qrx::test {

namespace {
// Signatures as little-endian numbers: 0x04034B50 stands in the file as the bytes 50 4B 03 04,
// "PK" followed by 3 and 4.
constexpr uint32_t kLocalSignature = 0x04034B50;
constexpr uint32_t kCentralSignature = 0x02014B50;
constexpr uint32_t kEndSignature = 0x06054B50;
// The method follows signature (4), version (2) and flags (2) in a local header, hence 8; a
// central record has a second version field before it, hence 10.
constexpr std::size_t kLocalMethodAt = 8;
constexpr std::size_t kCentralMethodAt = 10;
constexpr uint16_t kZip64Extra = 0x0001;
constexpr uint16_t kVersionZip64 = 45;
constexpr uint16_t kMethodDeflate = 8;
constexpr uint16_t kMethodStore = 0;
constexpr uint16_t kVersionStore = 10;
// This value in a 32-bit size field sends the reader to the ZIP64 extra field for the real size.
constexpr uint32_t kSizeInZip64 = 0xFFFFFFFF;

// The caller makes sure that at + 3 is inside b. The top byte is widened to unsigned before the
// shift, because a byte of 0x80 or more shifted by 24 does not fit a signed int.
uint32_t Le32(const std::vector<uint8_t>& b, std::size_t at) {
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}
}  // namespace

// Built once on first use; the returned reference stays valid, and the map keeps the files sorted
// by name.
const std::map<std::string, std::string>& SampleFiles() {
    static const std::map<std::string, std::string> files = [] {
        // Each line has 29 fixed characters and 1 to 5 digits, which makes 1,348,890 bytes, above
        // the 1,048,576 of 1 MiB.
        std::string big;
        // Past 1 MiB, where the library streams instead of decoding whole.
        for (int i = 0; i < 40000; ++i) big += "line " + std::to_string(i) + " of a compressible text\n";
        return std::map<std::string, std::string>{{"a/b/c.txt", "the c file\n"},
                                                  {"top.txt", "top level"},
                                                  {"empty.bin", ""},
                                                  {"big.txt", big},
                                                  {"with space.txt", "spaced"}};
    }();
    return files;
}

// The tree is removed before use, so files of an earlier call cannot get into the archive, and
// again afterwards, so that only the archive stays in work. The archive path must be absolute: zip
// runs inside the tree, and a relative path would end up there and be deleted with it.
std::string MakeSampleZip(const std::string& work, const std::string& archive, const std::string& zipOptions) {
    const std::string tree = work + "/sample-tree";
    std::filesystem::remove_all(tree);
    MakeTree(tree, SampleFiles());
    ZipFolder(tree, archive, zipOptions);
    std::filesystem::remove_all(tree);
    return archive;
}

void MakeZipWithNames(const std::string& archive, const std::vector<std::pair<std::string, std::string>>& members) {
    int error = 0;
    zip_t* zip = zip_open(archive.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!zip) throw std::runtime_error("zip_open failed");
    for (const auto& [name, content] : members) {
        // The final 0 leaves the buffer with the caller. libzip reads it only in zip_close, so
        // members must stay alive and unchanged until then.
        zip_source_t* source = zip_source_buffer(zip, content.data(), content.size(), 0);
        // A successful add hands the source to the archive; after a failed one it is still ours to
        // free. zip_discard then drops the archive without writing it. The raw flag stores the
        // name's bytes unconverted.
        if (!source || zip_file_add(zip, name.c_str(), source, ZIP_FL_ENC_RAW) < 0) {
            zip_source_free(source);
            zip_discard(zip);
            throw std::runtime_error("zip_file_add failed for " + name);
        }
    }
    if (zip_close(zip) != 0) throw std::runtime_error("zip_close failed");
}

void PatchMethod(const std::string& archive, uint16_t method) {
    std::vector<uint8_t> bytes = ReadFile(archive);
    for (std::size_t i = 0; i + 4 <= bytes.size(); ++i) {
        const uint32_t signature = Le32(bytes, i);
        // 0 can mean "no header here", since a real method field lies at least 8 bytes into the
        // file.
        std::size_t at = 0;
        if (signature == kLocalSignature) at = i + kLocalMethodAt;
        if (signature == kCentralSignature) at = i + kCentralMethodAt;
        if (at == 0) continue;
        bytes[at] = static_cast<uint8_t>(method);
        bytes[at + 1] = static_cast<uint8_t>(method >> 8);
    }
    WriteFile(archive, bytes);
}

void FlipByte(const std::string& archive, std::size_t at) {
    std::vector<uint8_t> bytes = ReadFile(archive);
    // at() throws for an offset past the end, and XOR with 0xFF changes the byte whatever its
    // value was.
    bytes.at(at) ^= 0xFF;
    WriteFile(archive, bytes);
}

// Writes local headers with data, then the central directory, then the end record, noting each
// start. For a.txt with 12 bytes and b.txt with 13, the members take 30 + 5 + 12 = 47 and 48
// bytes, so centralAt is 95; two records of 46 + 5 bytes put endAt at 197, and the 22-byte end
// record makes 219 in all.
StoredZip MakeStoredZip(const std::vector<std::pair<std::string, std::string>>& members) {
    ByteWriter w;
    std::vector<uint32_t> localAt;
    for (const auto& [name, content] : members) {
        localAt.push_back(static_cast<uint32_t>(w.size()));
        const uint32_t crc = Crc32(content);
        const auto size = static_cast<uint32_t>(content.size());
        w.u32(kLocalSignature);
        w.u16(kVersionStore);                           // version needed
        w.u16(0);                                       // flags
        w.u16(kMethodStore);                            // method
        w.u16(0).u16(0x21);                             // time, date (1980-01-01)
        w.u32(crc).u32(size).u32(size);                 // CRC, compressed and plain size
        w.u16(static_cast<uint16_t>(name.size()));      // name length
        w.u16(0);                                       // extra length
        w.str(name);
        w.str(content);
    }
    StoredZip zip;
    zip.centralAt = w.size();
    for (std::size_t i = 0; i < members.size(); ++i) {
        const auto& [name, content] = members[i];
        const auto size = static_cast<uint32_t>(content.size());
        w.u32(kCentralSignature);
        w.u16(kVersionStore).u16(kVersionStore);        // made by, needed
        w.u16(0);                                       // flags
        w.u16(kMethodStore);                            // method
        w.u16(0).u16(0x21);                             // time, date
        w.u32(Crc32(content)).u32(size).u32(size);      // CRC, sizes
        w.u16(static_cast<uint16_t>(name.size()));      // name length
        w.u16(0).u16(0);                                // extra, comment lengths
        w.u16(0);                                       // disk
        w.u16(0).u32(0);                                // internal, external attributes
        w.u32(localAt[i]);                              // local header
        w.str(name);
    }
    zip.endAt = w.size();
    const auto count = static_cast<uint16_t>(members.size());
    w.u32(kEndSignature);
    w.u16(0).u16(0);                                    // this disk, directory's disk
    w.u16(count).u16(count);                            // entries on this disk, in all
    w.u32(static_cast<uint32_t>(zip.endAt - zip.centralAt));  // directory size
    w.u32(static_cast<uint32_t>(zip.centralAt));        // directory offset
    w.u16(0);                                           // comment length
    zip.bytes = w.bytes();
    return zip;
}

std::vector<uint8_t> Zip64Listing(const std::string& name, uint64_t size) {
    const std::vector<uint8_t> data = {0x03, 0x00};  // an empty deflate stream; never read
    ByteWriter w;
    w.u32(kLocalSignature).u16(kVersionZip64).u16(0).u16(kMethodDeflate);
    w.u16(0).u16(0x21);                                // time, date (1980-01-01)
    w.u32(0).u32(kSizeInZip64).u32(kSizeInZip64);      // CRC, sizes in the extra field
    // The extra field takes 20 bytes: 2 for its id, 2 for its length and 16 for two 64-bit sizes,
    // the plain one first.
    w.u16(static_cast<uint16_t>(name.size())).u16(20);
    w.str(name);
    w.u16(kZip64Extra).u16(16).u64(size).u64(data.size());
    w.raw(data);
    const std::size_t central = w.size();
    w.u32(kCentralSignature).u16(kVersionZip64).u16(kVersionZip64).u16(0).u16(kMethodDeflate);
    w.u16(0).u16(0x21).u32(0).u32(kSizeInZip64).u32(kSizeInZip64);
    w.u16(static_cast<uint16_t>(name.size())).u16(20).u16(0);  // name, extra, comment lengths
    w.u16(0).u16(0).u32(0).u32(0);                              // disk, attributes, local header at 0
    w.str(name);
    w.u16(kZip64Extra).u16(16).u64(size).u64(data.size());
    const std::size_t centralSize = w.size() - central;
    // The ordinary end record is enough, because only the member's size outgrows 32 bits; the
    // count, directory size and offset all fit.
    w.u32(kEndSignature).u16(0).u16(0).u16(1).u16(1);
    w.u32(static_cast<uint32_t>(centralSize)).u32(static_cast<uint32_t>(central)).u16(0);
    return w.bytes();
}

}  // namespace qrx::test
