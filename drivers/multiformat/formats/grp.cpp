// The group file (GRP) of the Build engine games Duke Nukem 3D and Shadow
// Warrior: a signature, a count, fixed directory records, then the data back
// to back.
#include "build_signature.h"
#include "fixed_record.h"
#include "reader.h"

namespace qrx::multiformat {

namespace {

// Signature, entry count, then 16-byte records of name and size.
constexpr std::size_t kHeaderSize = 16;
constexpr std::size_t kCountOffset = 12;
constexpr std::size_t kRecordSize = 16;
constexpr std::size_t kNameWidth = 12;
constexpr std::size_t kSizeOffset = 12;

int32_t ReadGrp(qrx::FileReader& file, const std::string& /*fileName*/) {
    const auto header = ReadRecord<kHeaderSize>(file);
    if (!BytesAt(header, 0, kBuildGroupSignature)) return Refuse("no KenSilverman signature");

    const int32_t count = I32At(header, kCountOffset);
    if (!CountFits(file, count, kRecordSize)) return RefuseCount(file, count, kRecordSize);

    int64_t position = static_cast<int64_t>(kHeaderSize) + int64_t{count} * static_cast<int64_t>(kRecordSize);
    for (int32_t i = 1; i <= count; ++i) {
        ProgressEach(i, count);
        const auto record = ReadRecord<kRecordSize>(file);
        const int32_t size = I32At(record, kSizeOffset);
        qrx::AddEntry({.name = TextAt(record, 0, kNameWidth), .offset = position, .size = size});
        position += size;
    }
    return Listed(file, "BLDGRP", "");
}

constexpr Slot kSlots[] = {{2, "*.grp;*.art", "Duke Nukem 3D (*.GRP;*.ART)|Shadow Warrior (*.GRP;*.ART)"}};
constexpr Extension kExtensions[] = {{"GRP"}};
constexpr Signature kSignatures[] = {{kBuildGroupSignature}};

}  // namespace

extern constexpr Format kGrp = {
    .name = "GRP",
    .title = "Build GRP",
    .slots = kSlots,
    .extensions = kExtensions,
    .signatures = kSignatures,
    .reader = ReadGrp,
    .refusal = {"GRP", kBuildGames},
};

}  // namespace qrx::multiformat
