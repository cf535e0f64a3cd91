// The PAK archive of the Quake engine (Quake, Quake 2, Half-Life, Heretic 2,
// and the variant with 72-byte directory records).
#include <algorithm>
#include <cstring>
#include <memory>

#include "entry_queue.h"
#include "qrx_bytes.h"
#include "reader.h"
#include "text_readers.h"

namespace qrx::multiformat {

namespace {

// Magic, directory position and length; records of name, position and size.
constexpr std::string_view kMagic = "PACK";
constexpr int64_t kRecordShort = 64;
constexpr int64_t kRecordLong = 72;  // the 64-byte record and 8 more bytes
constexpr std::size_t kNameSize = 56;
constexpr std::size_t kPositionAt = 56;
constexpr std::size_t kSizeAt = 60;
// Records read at a time: 64 KiB of short ones.
constexpr int64_t kRecordsPerRead = 1024;

int32_t ReadQuakePak(qrx::FileReader& file, const std::string& /*fileName*/) {
    const std::string magic = qrx::ReadFixedText(file, kMagic.size());
    const int64_t directory = file.U32();
    const int64_t length = file.U32();
    if (magic != kMagic) return Refuse("no PACK signature");
    if (ReadPastEnd(file)) return Refuse("the header is cut short");
    // A length that both record sizes divide is read as 64-byte records.
    int64_t recordSize;
    if (length % kRecordShort == 0) {
        recordSize = kRecordShort;
    } else if (length % kRecordLong == 0) {
        recordSize = kRecordLong;
    } else {
        return Refuse(Reason("record size ", length, " is not a multiple of 64 or 72"));
    }
    const int64_t count = length / recordSize;
    if (!CountFitsFrom(file, directory, count, recordSize)) return RefuseCountFrom(file, directory, count, recordSize);

    file.Seek(directory);
    qrx::EntryQueue& queue = qrx::Queue();
    queue.Reserve(static_cast<std::size_t>(count));
    // The directory comes in blocks of records, read into one buffer that
    // stays in the cache, rather than a read per record or all of it at once.
    const int64_t perBlock = std::min(count, kRecordsPerRead);
    const auto block = std::make_unique_for_overwrite<uint8_t[]>(static_cast<std::size_t>(perBlock * recordSize));
    ProgressSteps progress(count);
    for (int64_t first = 0; first < count; first += perBlock) {
        const int64_t records = std::min(perBlock, count - first);
        file.Read(block.get(), static_cast<std::size_t>(records * recordSize));
        // The long record's last 8 bytes mean nothing here.
        for (const uint8_t* record = block.get(); record != block.get() + records * recordSize; record += recordSize) {
            progress.Next();
            const auto* name = reinterpret_cast<const char*>(record);
            const int64_t position = qrx::ReadLE<uint32_t>(record + kPositionAt);
            const int64_t size = qrx::ReadLE<uint32_t>(record + kSizeAt);
            queue.Push(std::string_view(name, ::strnlen(name, kNameSize)), position, size, 0, 0);
        }
    }
    return Listed(file, kMagic, kSlash, true);
}

constexpr Slot kSlots[] = {
    {0, "*.pak", "Daikatana (*.PAK)|Dune 2 (*.PAK)|Trickstyle (*.PAK)"},
    {35, "*.pak;*.wad", "Quake (*.PAK;*.WAD)|Quake 2 (*.PAK;*.WAD)|Half-Life (*.PAK;*.WAD)|Heretic 2 (*.PAK;*.WAD)"},
};
// The Westwood PAK shares these extensions; the signature tells them apart.
constexpr Extension kExtensions[] = {{"PAK", true}, {"TLK", true}, {"X13"}};
constexpr Signature kSignatures[] = {{kMagic}};

}  // namespace

extern constexpr Format kQuakePak = {
    .name = "Quake PAK",
    .title = "Quake PAK",
    .slots = kSlots,
    .extensions = kExtensions,
    .signatures = kSignatures,
    .reader = ReadQuakePak,
    .refusal = {kMagic, "Half-Life, Quake, Quake 2, Trickstyle, .."},
};

}  // namespace qrx::multiformat
