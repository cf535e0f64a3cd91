// Reads a string of the version resource of a PE file (Windows DLL/EXE)
// straight from the file: the Win32 version functions do not exist here.
// Any file that is not a PE file with a version resource gives "not found".
#include "version_resource.h"

#include <cstdio>
#include <vector>

#include "qrx_bytes.h"
#include "paths.h"
#include "qrx_file.h"

namespace qrx {

// ReadVersionString looks keys up by position, so reordering them changes what an index returns.
const char* const kVersionKeys[10] = {"CompanyName",      "FileDescription", "FileVersion", "InternalName",
                                      "LegalCopyright",   "LegalTradeMarks", "OriginalFilename",
                                      "ProductName",      "ProductVersion",  "Comments"};

namespace {

// Position of the resource table among the optional header's data directories.
constexpr uint32_t kResourceDirectoryIndex = 2;
constexpr uint32_t kVersionResourceType = 16;  // RT_VERSION
// Bounds the buffer allocated for a size that comes from the file itself.
constexpr uint32_t kMaxVersionInfoSize = 1 << 20;
constexpr int kMaxBlockDepth = 8;

struct Section {
    uint32_t virtualAddress;
    uint32_t virtualSize;
    uint32_t rawSize;
    uint32_t rawPointer;
};

using Bytes = std::vector<uint8_t>;

// The result is cut to the count that File::ReadAt returns, so callers detect a short read by
// comparing sizes.
Bytes ReadAt(const File& file, int64_t pos, std::size_t n) {
    Bytes bytes(n);
    bytes.resize(file.ReadAt(pos, bytes.data(), n));
    return bytes;
}

// Maps a relative virtual address to a file position through the sections.
std::optional<int64_t> RvaToFile(const std::vector<Section>& sections, uint32_t rva) {
    for (const Section& s : sections) {
        // Takes the larger of the two sizes, since either may exceed the other through padding or
        // zero-filled data.
        const uint32_t extent = s.virtualSize > s.rawSize ? s.virtualSize : s.rawSize;
        // Subtracting after the first test avoids the overflow that virtualAddress + extent could
        // have. With virtualAddress 0x3000 and rawPointer 0x1200, rva 0x3010 maps to 0x1210.
        if (rva >= s.virtualAddress && rva - s.virtualAddress < extent) {
            return static_cast<int64_t>(s.rawPointer) + (rva - s.virtualAddress);
        }
    }
    return std::nullopt;
}

// Finds the version resource: type 16, then its first name, then its first language.
std::optional<std::pair<int64_t, uint32_t>> FindVersionResource(const File& file) {
    const Bytes dos = ReadAt(file, 0, 64);
    if (dos.size() < 64 || dos[0] != 'M' || dos[1] != 'Z') return std::nullopt;
    // The DOS header keeps the position of the PE signature at 0x3C.
    const uint32_t peOffset = ReadLE<uint32_t>(dos, 0x3C);
    // Four signature bytes and the 20-byte COFF header, so the offsets below count from the
    // signature.
    const Bytes coff = ReadAt(file, peOffset, 24);
    if (coff.size() < 24 || coff[0] != 'P' || coff[1] != 'E' || coff[2] != 0 || coff[3] != 0) return std::nullopt;
    const uint16_t sectionCount = ReadLE<uint16_t>(coff, 6);
    const uint16_t optionalSize = ReadLE<uint16_t>(coff, 20);
    const Bytes optional = ReadAt(file, static_cast<int64_t>(peOffset) + 24, optionalSize);
    if (optional.size() < optionalSize || optionalSize < 2) return std::nullopt;
    const uint16_t magic = ReadLE<uint16_t>(optional, 0);
    // The directories start at 112 in a 64-bit image (0x20B) and at 96 in a 32-bit one (0x10B); 0
    // marks any other magic. Their count is the four bytes before them, and the 8-byte resource
    // entry is then at 128 or 112.
    const std::size_t directoriesAt = magic == 0x20B ? 112 : magic == 0x10B ? 96 : 0;
    if (directoriesAt == 0 || optional.size() < directoriesAt) return std::nullopt;
    const uint32_t directoryCount = ReadLE<uint32_t>(optional, directoriesAt - 4);
    const std::size_t resourceAt = directoriesAt + 8 * kResourceDirectoryIndex;
    if (directoryCount <= kResourceDirectoryIndex || resourceAt + 8 > optional.size()) return std::nullopt;
    const uint32_t resourceRva = ReadLE<uint32_t>(optional, resourceAt);

    // The section table follows the optional header directly. If it is cut short, the loop below
    // takes the complete 40-byte rows only.
    const Bytes table = ReadAt(file, static_cast<int64_t>(peOffset) + 24 + optionalSize, 40u * sectionCount);
    std::vector<Section> sections;
    for (std::size_t i = 0; i + 40 <= table.size(); i += 40) {
        // The file stores the virtual size (8) before the address (12), the reverse of Section's
        // field order.
        sections.push_back({ReadLE<uint32_t>(table, i + 12), ReadLE<uint32_t>(table, i + 8),
                            ReadLE<uint32_t>(table, i + 16), ReadLE<uint32_t>(table, i + 20)});
    }
    // Directory offsets in the resource tree count from this root, not from the start of the
    // image.
    const auto root = RvaToFile(sections, resourceRva);
    if (!root) return std::nullopt;

    // Walks one directory level: the entry with id wanted (or the first entry).
    auto step = [&](uint32_t dirOffset, std::optional<uint32_t> wanted) -> std::optional<uint32_t> {
        const Bytes header = ReadAt(file, *root + dirOffset, 16);
        if (header.size() < 16) return std::nullopt;
        // Named entries and entries with a number are counted separately but stored as one run.
        const uint32_t count = uint32_t{ReadLE<uint16_t>(header, 12)} + ReadLE<uint16_t>(header, 14);
        const Bytes entries = ReadAt(file, *root + dirOffset + 16, 8u * count);
        for (std::size_t i = 0; i + 8 <= entries.size(); i += 8) {
            const uint32_t id = ReadLE<uint32_t>(entries, i);
            // The high bit of an id marks a name, which cannot match a wanted number. Without a
            // wanted id, the first entry is taken whichever kind it is.
            if (!wanted || (!(id & 0x80000000u) && id == *wanted)) return ReadLE<uint32_t>(entries, i + 4);
        }
        return std::nullopt;
    };
    auto level1 = step(0, kVersionResourceType);
    // The high bit of an entry's offset marks a subdirectory: 0x80000018 leads to the directory at
    // 0x18. The first two levels must have it, and the third must not, since it leads to the data
    // entry.
    if (!level1 || !(*level1 & 0x80000000u)) return std::nullopt;
    auto level2 = step(*level1 & 0x7FFFFFFFu, std::nullopt);
    if (!level2 || !(*level2 & 0x80000000u)) return std::nullopt;
    auto level3 = step(*level2 & 0x7FFFFFFFu, std::nullopt);
    if (!level3 || (*level3 & 0x80000000u)) return std::nullopt;
    const Bytes data = ReadAt(file, *root + *level3, 8);
    if (data.size() < 8) return std::nullopt;
    // Unlike the directory offsets, the data entry holds an address relative to the image, so it
    // goes through the sections again.
    const auto position = RvaToFile(sections, ReadLE<uint32_t>(data, 0));
    if (!position) return std::nullopt;
    return std::make_pair(*position, ReadLE<uint32_t>(data, 4));
}

// One block of the version information tree.
struct Block {
    // Positions here count from the start of the whole resource, not from the parent block.
    std::size_t start = 0;
    std::size_t length = 0;  // whole block, children included
    uint16_t valueLength = 0;
    uint16_t type = 0;
    std::string key;
    std::size_t valueAt = 0;
    std::size_t childrenAt = 0;
};

// Rounds up to a multiple of 4: 6 becomes 8, and 8 stays 8.
std::size_t Align4(std::size_t n) { return (n + 3) & ~std::size_t{3}; }

// Reads the block at start, which must end by limit, the end of its parent or of the whole
// resource. The header is three 16-bit fields, followed by a zero-terminated UTF-16 key, the value
// and the children.
std::optional<Block> ParseBlock(const Bytes& info, std::size_t start, std::size_t limit) {
    if (start + 6 > limit) return std::nullopt;
    Block b;
    b.start = start;
    b.length = ReadLE<uint16_t>(info, start);
    b.valueLength = ReadLE<uint16_t>(info, start + 2);
    b.type = ReadLE<uint16_t>(info, start + 4);
    // The minimum of 6 also guarantees that FindChild moves forward with each block.
    if (b.length < 6 || start + b.length > limit) return std::nullopt;
    std::size_t pos = start + 6;
    const std::size_t end = start + b.length;
    while (pos + 2 <= end) {
        const uint16_t ch = ReadLE<uint16_t>(info, pos);
        pos += 2;
        if (ch == 0) break;
        // Keys are kept one byte per unit; a unit of 256 or more becomes '?'.
        b.key.push_back(ch < 256 ? static_cast<char>(ch) : '?');
    }
    b.valueAt = Align4(pos);
    // Text values count UTF-16 units, binary values count bytes.
    const std::size_t valueBytes = b.type == 1 ? std::size_t{b.valueLength} * 2 : b.valueLength;
    // A text value of 5 units at 40 takes 10 bytes, so the children start at Align4(50) = 52.
    b.childrenAt = Align4(b.valueAt + valueBytes);
    // Padding may run past the last block's end; clamping makes a block without children give
    // FindChild an empty range.
    if (b.valueAt > end) b.valueAt = end;
    if (b.childrenAt > end) b.childrenAt = end;
    return b;
}

bool SameText(std::string_view a, std::string_view b) { return UpperAscii(a) == UpperAscii(b); }

std::optional<Block> FindChild(const Bytes& info, const Block& parent, std::string_view key) {
    const std::size_t end = parent.start + parent.length;
    std::size_t pos = parent.childrenAt;
    while (pos < end) {
        const auto child = ParseBlock(info, pos, end);
        // A malformed child ends the search, as its length cannot be used to find the next one.
        if (!child) return std::nullopt;
        if (SameText(child->key, key)) return child;
        // A block's length leaves out the padding after it: a child at 40 of length 50 is followed
        // by one at 92.
        pos = Align4(pos + child->length);
    }
    return std::nullopt;
}

// Follows a "\"-separated path from the root block, as VerQueryValue does.
std::optional<Block> Query(const Bytes& info, std::string_view path) {
    auto block = ParseBlock(info, 0, info.size());
    int depth = 0;
    std::size_t start = 0;
    while (block && start < path.size() && depth++ < kMaxBlockDepth) {
        std::size_t end = path.find('\\', start);
        if (end == std::string_view::npos) end = path.size();
        // Empty pieces, such as the one before the leading "\", stay on the same block but still
        // count towards kMaxBlockDepth.
        if (end > start) block = FindChild(info, *block, path.substr(start, end - start));
        start = end + 1;
    }
    return block;
}

}  // namespace

// Gives nullopt when a step fails or the key is absent, but an empty string when the key exists
// with an empty value.
std::optional<std::string> ReadVersionString(const std::string& fileName, int keyIndex) {
    if (keyIndex < 0 || keyIndex > 9) return std::nullopt;
    const File file = File::OpenRead(fileName);
    if (!file.IsOpen()) return std::nullopt;
    const auto resource = FindVersionResource(file);
    if (!resource || resource->second == 0 || resource->second > kMaxVersionInfoSize) return std::nullopt;
    const Bytes info = ReadAt(file, resource->first, resource->second);
    if (info.size() < resource->second) return std::nullopt;

    const auto translation = Query(info, "\\VarFileInfo\\Translation");
    if (!translation || translation->valueLength < 4) return std::nullopt;
    // The first translation pair has the language in its low half and the code page in its high
    // half, while the string table's name puts the language first. 0x04B00409 prints as "04B00409"
    // and gives the table "040904B0".
    const uint32_t t = ReadLE<uint32_t>(info, translation->valueAt);
    char hex[9];
    std::snprintf(hex, sizeof hex, "%08X", t);
    const std::string codePage(hex, 4);
    const std::string language(hex + 4, 4);
    const auto value =
        Query(info, "\\StringFileInfo\\" + language + codePage + "\\" + kVersionKeys[keyIndex]);
    if (!value) return std::nullopt;
    std::string text;
    const std::size_t end = value->start + value->length;
    // n counts UTF-16 units against valueLength, and end stops a length that runs past the block.
    for (std::size_t pos = value->valueAt, n = 0; pos + 2 <= end && n < value->valueLength; pos += 2, ++n) {
        const uint16_t ch = ReadLE<uint16_t>(info, pos);
        if (ch == 0) break;
        text.push_back(ch < 256 ? static_cast<char>(ch) : '?');
    }
    return text;
}

}  // namespace qrx
