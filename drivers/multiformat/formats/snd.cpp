// The SND sound archive of Heroes of Might & Magic 3: a table of names split
// into base name and extension.
#include <string>

#include "fixed_record.h"
#include "reader.h"

namespace qrx::multiformat {

namespace {

// SND: a count, then 48-byte records of a name field, data position and size.
constexpr int32_t kSndMostEntries = 10000;
constexpr std::size_t kSndRecordSize = 48;
constexpr std::size_t kSndNameWidth = 40;
constexpr std::size_t kSndPositionOffset = 40;
constexpr std::size_t kSndSizeOffset = 44;
constexpr std::string_view kSndFormat = "H3SND";
constexpr std::string_view kSndGames = "Heroes of Might & Magic 3";

int32_t ReadSnd(qrx::FileReader& file, const std::string& /*fileName*/) {
    const int32_t count = file.I32();
    if (count > kSndMostEntries) return Refuse(Reason("count ", count, " is more than 10000"));
    if (!CountFits(file, count, kSndRecordSize)) return RefuseCount(file, count, kSndRecordSize);

    for (int32_t i = 0; i < count; ++i) {
        const auto record = ReadRecord<kSndRecordSize>(file);
        // The field holds the base name, a byte 0, the extension and a byte 0.
        const std::string base = TextAt(record, 0, kSndNameWidth);
        const std::size_t extensionStart = base.size() + 1;
        const std::string extension =
            extensionStart < kSndNameWidth ? TextAt(record, extensionStart, kSndNameWidth - extensionStart) : "";
        qrx::AddEntry({.name = base + "." + extension,
                       .offset = I32At(record, kSndPositionOffset),
                       .size = I32At(record, kSndSizeOffset)});
    }
    return Listed(file, kSndFormat, "");
}

constexpr Slot kSlots[] = {{32, "*.snd", "Heroes of Might & Magic 3 (*.SND)"}};
constexpr Extension kExtensions[] = {{"SND", true}};

}  // namespace

extern constexpr Format kSnd = {
    .name = "SND",
    .title = "Heroes 3 SND",
    .slots = kSlots,
    .extensions = kExtensions,
    .reader = ReadSnd,
    .refusal = {kSndFormat, kSndGames},
};

}  // namespace qrx::multiformat
