// The XCR archives of Warlords Battlecry and Warlords Battlecry 2: full
// paths, sometimes with a drive letter.
#include <string>

#include "fixed_record.h"
#include "reader.h"

namespace qrx::multiformat {

namespace {

// XCR header: magic, 7 unread bytes, entry count, the whole file's size.
constexpr std::string_view kXcrMagic = "xcr File 1.00";
constexpr std::size_t kXcrHeaderSize = 28;
constexpr std::size_t kXcrCountOffset = 20;
constexpr std::size_t kXcrFileSizeOffset = 24;
// Entry record: an unread text, the path, data position, data size, 12 unread bytes.
constexpr std::size_t kXcrRecordSize = 532;
constexpr std::size_t kXcrPathOffset = 256;
constexpr std::size_t kXcrPathWidth = 256;
constexpr std::size_t kXcrPositionOffset = 512;
constexpr std::size_t kXcrSizeOffset = 516;
// A path such as C:\x\y.bmp: one drive letter, then ":\".
constexpr std::string_view kXcrDriveMark = ":\\";
constexpr std::size_t kXcrDrivePrefixLength = 3;

constexpr std::string_view kXcrFormat = "XCR";
constexpr std::string_view kXcrGames = "Warlords Battlecry, Warlords Battlecry 2";


std::string WithoutDrive(std::string path) {
    if (path.size() >= kXcrDrivePrefixLength && path.compare(1, kXcrDriveMark.size(), kXcrDriveMark) == 0) {
        path.erase(0, kXcrDrivePrefixLength);
    }
    return path;
}

int32_t ReadXcr(qrx::FileReader& file, const std::string& /*fileName*/) {
    const auto header = ReadRecord<kXcrHeaderSize>(file);
    if (!BytesAt(header, 0, kXcrMagic)) return Refuse("no \"xcr File 1.00\" signature");
    const int32_t recordedSize = I32At(header, kXcrFileSizeOffset);
    if (recordedSize != file.Size()) {
        return Refuse(Reason("the header gives the file's size as ", recordedSize, ", not ", file.Size()));
    }

    const int32_t count = I32At(header, kXcrCountOffset);
    if (!CountFits(file, count, kXcrRecordSize)) return RefuseCount(file, count, kXcrRecordSize);
    for (int32_t i = 0; i < count; ++i) {
        const auto record = ReadRecord<kXcrRecordSize>(file);
        qrx::AddEntry({.name = WithoutDrive(TextAt(record, kXcrPathOffset, kXcrPathWidth)),
                       .offset = I32At(record, kXcrPositionOffset),
                       .size = I32At(record, kXcrSizeOffset)});
    }
    return Listed(file, kXcrFormat, kBackslash);
}

constexpr Slot kSlots[] = {{31, "*.xcr", "Warlords Battlecry (*.XCR)|Warlords Battlecry 2 (*.XCR)"}};
constexpr Extension kExtensions[] = {{"XCR"}};
constexpr Signature kSignatures[] = {{kXcrMagic}};

}  // namespace

extern constexpr Format kXcr = {
    .name = "XCR",
    .title = "Warlords Battlecry XCR",
    .slots = kSlots,
    .extensions = kExtensions,
    .signatures = kSignatures,
    .reader = ReadXcr,
    .refusal = {kXcrFormat, kXcrGames},
};

}  // namespace qrx::multiformat
