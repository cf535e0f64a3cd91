// GZP archives of Giants: Citizen Kabuto: a 24-byte header naming the
// directory position, a counted directory of 18-byte records with names, and
// entries stored plain or LZSS-compressed.
#include <algorithm>
#include <cerrno>
#include <array>
#include <string>

#include "lzss.h"
#include "paths.h"
#include "percent.h"
#include "qrx5drv_driver.h"
#include "text_readers.h"

namespace {

using namespace qrx;

constexpr uint32_t kMagic = 0x6608F101;
constexpr int64_t kHeaderSize = 24;
constexpr int64_t kDirectoryCountOffset = 4;  // count follows an unread word at D
constexpr int64_t kRecordFixedSize = 18;
constexpr int64_t kDataBias = 16;  // entry bytes begin 16 bytes after the stored position
constexpr uint8_t kCompressedFlag = 1;
constexpr uint8_t kProgressStep = 5;

constexpr std::string_view kFormat = "GZP";
constexpr std::string_view kGames = "Giants: Citizen Kabuto";
constexpr std::string_view kTitle = "GZP archive";

constexpr std::array<FormatSlot, 1> kFormats = {{{"*.gzp", "Giants: Citizen Kabuto (*.GZP)"}}};

// Sets the general error texts first, then the specific reason, and returns the result code so
// that a failed check can leave ListArchive in one statement.
int32_t Refuse(std::string reason) {
    SetError(kFormat, kGames);
    SetRefusalReason(std::move(reason));
    return kWrongContent;
}

int32_t ListArchive(const std::string& fileName) {
    if (FileExtension(fileName) != "GZP") return kNotThisDriver;
    // The reader is kept in the module state, not in a local, because WriteEntry later reads entry
    // data from this same archive.
    FileReader& file = State().archive;
    file = FileReader::Open(fileName);
    if (!file.IsOpen()) return kCannotOpen;

    file.Seek(0);
    if (file.U32() != kMagic) return Refuse("the file does not start with the GZP signature");
    const int64_t directory = file.I32();
    file.Seek(kHeaderSize);
    // Both the skipped word and the count must fit, so a directory at 100 needs a file of at least
    // 108 bytes. The position was widened to 64 bits, so a large value cannot overflow the sum.
    if (directory < 0 || directory + kDirectoryCountOffset + 4 > file.Size()) {
        return Refuse("directory at " + std::to_string(directory) + " lies past the end of the file (" +
                      std::to_string(file.Size()) + " bytes)");
    }
    file.Seek(directory + kDirectoryCountOffset);
    const int32_t count = file.I32();
    // Every record needs at least its fixed part: a larger count is a damaged file.
    if (count > 0 && count > file.Remaining() / kRecordFixedSize) {
        return Refuse("directory count " + std::to_string(count) + " exceeds what the " +
                      std::to_string(file.Remaining()) + " bytes after it can hold");
    }

    uint8_t lastPercent = 0;
    for (int32_t i = 1; i <= count; ++i) {
        const uint8_t percent = PercentOf(i, count);
        // The callback runs only after a rise of at least five points since the last report, not
        // once per record.
        if (percent >= lastPercent + kProgressStep) {
            ReportPercent(percent);
            lastPercent = percent;
        }
        // The check on the count allowed for the fixed parts alone. Names take up room too, so the
        // bytes can still run out partway through the directory.
        if (file.Remaining() < kRecordFixedSize) {
            return Refuse("directory record " + std::to_string(i) + " is cut short by the end of the file");
        }
        const int32_t storedSize = file.I32();
        const int32_t expandedSize = file.I32();
        // These four bytes are not used, but they belong to the record: 4 + 4 + 4 + 4 + 1 + 1
        // makes the 18 of kRecordFixedSize.
        file.Skip(4);
        const int32_t position = file.I32();
        const uint8_t flag = file.U8();
        const uint8_t nameLength = file.U8();
        if (file.Remaining() < nameLength) {
            return Refuse("name of directory record " + std::to_string(i) + " runs past the end of the file");
        }
        // The stored size and the flag travel in dataX and dataY and come back to WriteEntry
        // through ExtractFile. A stored position of 1000 becomes offset 1016; widening before the
        // addition keeps a position near the 32-bit limit from overflowing. Sizes are taken as
        // they stand here, negative ones included, and are checked at extraction.
        AddEntry({.name = TrimAtNul(ReadFixedText(file, nameLength)),
                  .offset = int64_t{position} + kDataBias,
                  .size = expandedSize,
                  .dataX = storedSize,
                  .dataY = flag});
    }
    SetCurrent(false, "", kFormat, file.ContractHandle(), true);
    SetFormatTitle(std::string(kTitle));
    // A negative count skips the loop, so it is returned as an empty listing and not as a negative
    // result.
    return count > 0 ? count : 0;
}

// Writes one entry; true only when every byte of it could be produced and written.
bool WriteEntry(const std::string& outFile, int64_t offset, int64_t size, int32_t storedSize, int32_t flag) {
    File out = File::Create(outFile);
    if (!out.IsOpen()) {
        SetSystemFailure("cannot create the output file");
        return false;
    }
    const File& archive = State().archive.file();
    // A negative stored size counts as zero. Both clamps below use this value as their upper
    // bound, and std::clamp is undefined when that lies under the lower one.
    const int64_t stored = std::max<int32_t>(storedSize, 0);

    if (flag != kCompressedFlag) {
        // The stored size counts the 16-byte record before the data as well,
        // so the entry is its expanded size long; an expanded size beyond the
        // stored bytes leaves the entry short.
        const int64_t length = std::clamp<int64_t>(size, 0, stored);
        if (CopyEntryData(archive, offset, length, out) != CopyOutcome::kWhole) return false;
        // With a size of 100 and 116 stored bytes, all 100 are copied. With only 60 stored, those
        // 60 are written and the entry then fails. A negative size copies nothing and fails here
        // as well.
        if (length != size) {
            SetFailureReason("stored entry of " + std::to_string(size) + " bytes has only " + std::to_string(stored) +
                             " stored bytes");
            return false;
        }
        return true;
    }

    if (offset < 0) {  // a position before the archive holds no entry
        SetFailureReason("entry position " + std::to_string(offset) + " lies before the archive");
        return false;
    }
    // Counts the stored bytes that really lie in the archive: in a 1000-byte archive, an entry at
    // 900 with 300 stored bytes has 100 available. An offset past the end gives zero.
    const int64_t available = std::clamp<int64_t>(State().archive.Size() - offset, 0, stored);
    // A size the bytes at hand can never expand to is damage, not a reason to allocate it.
    if (size < 0 || size > qrx::gzp::MaxExpandedSize(available)) {
        // For 100 available bytes the limit is (100 / 2 + 1) * 18 = 918. With none available it is
        // zero, so only an entry of size zero gets past this test.
        SetFailureReason("LZSS data of " + std::to_string(available) + " bytes cannot expand to " +
                         std::to_string(size) + " bytes");
        return false;
    }
    // The source callback advances these two between calls, so each refill continues where the
    // previous one stopped.
    int64_t position = offset;
    int64_t inputLeft = available;
    const qrx::gzp::LzssOutcome outcome = qrx::gzp::ExpandLzss(
        [&](uint8_t* to, std::size_t room) {
            // Limiting the read to inputLeft keeps the expander out of whatever follows this
            // entry. Once it reaches zero, the callback returns 0, which the expander takes as the
            // end of the input.
            const std::size_t got =
                archive.ReadAt(position, to, static_cast<std::size_t>(std::min<int64_t>(inputLeft, room)));
            position += static_cast<int64_t>(got);
            inputLeft -= static_cast<int64_t>(got);
            return got;
        },
        static_cast<uint64_t>(size),
        [&](std::span<const uint8_t> bytes) {
            // Clears any value left by earlier calls, so that errno cannot show an old error after
            // a failed write.
            errno = 0;
            return out.WriteAll(bytes);
        });
    if (outcome == qrx::gzp::LzssOutcome::kSinkRefused) {
        SetSystemFailure("cannot write the output file");
        return false;
    }
    out.Close();
    // The expander fills in for missing input with zeros, so a file of full length has been
    // written by now; its length alone does not show that the entry failed.
    if (outcome == qrx::gzp::LzssOutcome::kInputShort) {
        SetFailureReason("LZSS data ends before the expanded size of " + std::to_string(size) + " bytes");
        return false;
    }
    // Reached when the expansion needed no byte beyond those available. An entry cut by the end of
    // the archive is still reported as failed, even though its output reached the full size.
    if (available != stored) {
        SetFailureReason("compressed entry is cut: " + std::to_string(available) + " of " + std::to_string(stored) +
                         " stored bytes lie in the archive");
        return false;
    }
    return true;
}

}  // namespace

QRX_EXPORT_RECORDS()
QRX_EXPORT_QUEUE()

QRX_EXPORT int32_t QRX_CALL GetNumVersion() { return 1; }

QRX_EXPORT void QRX_CALL GetDriverInfo(DriverInfo* info) {
    qrx::GuardVoid([&] {
        qrx::FillDriverInfo(info, {"Giants GZP Driver", "The qrx developers", "1.0.1",
                                   "Read/Extract from Giants: Citizen Kabuto GZP files. "
                                   "Decompression code written by the qrx developers.",
                                   kFormats});
    });
}

// Goes by the extension alone and does not open the file; the signature is first tested in
// ListArchive.
QRX_EXPORT uint8_t QRX_CALL IsFormat(const uint8_t* fileName, uint8_t /*deep*/) {
    return qrx::Guard<uint8_t>(0, [&] { return qrx::FileExtension(qrx::FromCounted(fileName)) == "GZP" ? 1 : 0; });
}

QRX_EXPORT int32_t QRX_CALL ReadFormat(const uint8_t* fileName, PercentCallback percent, uint8_t /*deep*/) {
    return qrx::RunReadFormat(fileName, percent, ListArchive);
}

// No archive name is passed in: the data comes from the archive the last ReadFormat left open in
// the module state, so a listing has to come first.
QRX_EXPORT uint8_t QRX_CALL ExtractFile(const uint8_t* outFile, const uint8_t* /*entryName*/, int64_t offset,
                                        int64_t size, int32_t dataX, int32_t dataY, int32_t /*unused*/) {
    return qrx::RunExtractFile([&] { return WriteEntry(qrx::FromCounted(outFile), offset, size, dataX, dataY); });
}
