// The VP archive of Conflict: Freespace and Freespace 2: records that open and
// close sub-directories.
#include <string>

#include "fixed_record.h"
#include "reader.h"

namespace qrx::multiformat {

namespace {

// VP: magic, version, directory position, count; 44-byte records of data
// position, size, name and an unread word. Size 0 marks a directory record.
constexpr std::string_view kVpMagic = "VPVP";
constexpr std::size_t kVpHeaderSize = 16;
constexpr std::size_t kVpVersionOffset = 4;
constexpr std::size_t kVpDirectoryOffset = 8;
constexpr std::size_t kVpCountOffset = 12;
constexpr int32_t kVpVersion = 2;
constexpr std::size_t kVpRecordSize = 44;
// Position and size take bytes 0 to 7 and the name 8 to 39; the unread word at 40 to 43 completes
// the 44 bytes.
constexpr std::size_t kVpPositionOffset = 0;
constexpr std::size_t kVpSizeOffset = 4;
constexpr std::size_t kVpNameOffset = 8;
constexpr std::size_t kVpNameWidth = 32;
constexpr std::string_view kVpParent = "..";
constexpr char kVpSeparator = '\\';
constexpr std::string_view kVpFormat = "VP";
constexpr std::string_view kVpGames = "Conflict Freespace, Freespace 2";

// ".." closes the innermost open sub-directory; with none open it changes nothing.
void CloseSubDirectory(std::string& path) {
    if (path.empty()) return;
    // The path ends in a separator; it has to go first, or rfind would find that one and no folder
    // would be removed.
    path.pop_back();
    const std::size_t last = path.rfind(kVpSeparator);
    // With "data\maps\" this leaves "data\"; with "data\" no separator is left, so the path
    // becomes empty.
    path.erase(last == std::string::npos ? 0 : last + 1);
}

// Only this copy of the path is cut to kLongestName. The path in ReadVp stays whole, so ".." still
// removes exactly one folder when the path is longer than that.
std::string VpEntryName(const std::string& path, const std::string& name) {
    std::string full = path.substr(0, kLongestName);
    full += name;
    if (full.size() > kLongestName) full.resize(kLongestName);
    return full;
}

int32_t ReadVp(qrx::FileReader& file, const std::string& /*fileName*/) {
    const auto header = ReadRecord<kVpHeaderSize>(file);
    if (!BytesAt(header, 0, kVpMagic)) return Refuse("no VPVP signature");
    const int32_t version = I32At(header, kVpVersionOffset);
    if (version != kVpVersion) return Refuse(Reason("version ", version, " is not 2"));
    // A file that ends right after the version passes both checks above; it stops here, before a
    // directory position and count it does not hold are used.
    if (ReadPastEnd(file)) return Refuse("the header is cut short");

    const int64_t directory = I32At(header, kVpDirectoryOffset);
    const int32_t count = I32At(header, kVpCountOffset);
    if (!CountFitsFrom(file, directory, count, kVpRecordSize)) {
        return RefuseCountFrom(file, directory, count, kVpRecordSize);
    }

    // The directory lies wherever the header says, not necessarily behind the header, so the
    // reader has to be moved there.
    file.Seek(directory);
    // Holds the open sub-directories, each followed by a separator, and is empty at the root. It
    // carries over from record to record, so the records must be handled in stored order.
    std::string path;
    for (int32_t i = 1; i <= count; ++i) {
        ProgressEach(i, count);
        const auto record = ReadRecord<kVpRecordSize>(file);
        const int32_t size = I32At(record, kVpSizeOffset);
        const std::string name = TextAt(record, kVpNameOffset, kVpNameWidth);
        // The size decides before the name does: a record named ".." with a size other than 0 is
        // listed as an entry.
        if (size != 0) {
            qrx::AddEntry({.name = VpEntryName(path, name), .offset = I32At(record, kVpPositionOffset), .size = size});
        } else if (name == kVpParent) {
            CloseSubDirectory(path);
        } else {
            path += name;
            path += kVpSeparator;
        }
    }
    return Listed(file, kVpFormat, kBackslash);
}

constexpr Slot kSlots[] = {{11, "*.vp", "Conflict: Freespace (*.VP)|Freespace 2 (*.VP)"}};
constexpr Extension kExtensions[] = {{"VP"}};
constexpr Signature kSignatures[] = {{kVpMagic}};

}  // namespace

extern constexpr Format kVp = {
    .name = "VP",
    .title = "Freespace VP",
    .slots = kSlots,
    .extensions = kExtensions,
    .signatures = kSignatures,
    .reader = ReadVp,
    .refusal = {kVpFormat, kVpGames},
};

}  // namespace qrx::multiformat
