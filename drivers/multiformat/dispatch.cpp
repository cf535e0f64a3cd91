// ReadFormat's choice of reader: the signature step (Deep set), then the
// extension step. The file is opened once, as the module's archive, and each
// reader is handed it.
#include "dispatch.h"

#include <algorithm>
#include <array>

#include "paths.h"
#include "reader.h"
#include "registry.h"

namespace qrx::multiformat {

namespace {

// The contract extracts from the archive of the last listing, so which format
// listed it outlives ReadFormat.
const Format* listedFormat = nullptr;

std::array<uint8_t, kSniffSize> ReadHead(const qrx::File& file) {
    std::array<uint8_t, kSniffSize> head{};
    file.ReadAt(0, head.data(), head.size());
    return head;
}

// The same through the archive's reader, whose buffer then holds the head
// (and what follows) for the format's reader, which starts there again.
std::array<uint8_t, kSniffSize> ReadHead(qrx::FileReader& archive) {
    std::array<uint8_t, kSniffSize> head;
    archive.Seek(0);
    archive.Read(head.data(), head.size());
    return head;
}

// Runs the format's reader from offset 0; a plain refusal gets the format's
// texts, a listing the format's title unless the reader named its variant.
int32_t Run(const Format& format, qrx::FileReader& archive, const std::string& fileName) {
    archive.Seek(0);
    qrx::SetFormatTitle({});
    const int32_t result = format.reader(archive, fileName);
    if (result == kRefusedWithOwnTexts) return kWrongContent;
    if (result == kWrongContent) {
        qrx::SetError(format.refusal.format, format.refusal.games);
        return kWrongContent;
    }
    if (result >= 0) {
        listedFormat = &format;
        if (qrx::FormatTitle().empty()) qrx::SetFormatTitle(std::string(format.title));
    }
    return result;
}

// An extension several formats claim: the first whose signature the file
// holds, or that has none, reads it; any refusal names them all.
int32_t RunShared(const SharedExtension& shared, std::span<const Format* const> formats, qrx::FileReader& archive,
                  const std::string& fileName) {
    const auto head = ReadHead(archive);
    int32_t result = kWrongContent;
    const auto reads = [&](const Format* format) {
        return format->signatures.empty() || HoldsSignature(*format, head);
    };
    if (const auto found = std::find_if(formats.begin(), formats.end(), reads); found != formats.end()) {
        result = Run(**found, archive, fileName);
    } else {
        Refuse(Reason("the file holds none of the signatures of ", shared.extension, " files"));
    }
    if (result == kWrongContent) qrx::SetError(shared.refusal.format, shared.refusal.games);
    return result;
}

int32_t ListByExtension(const std::string& fileName, qrx::FileReader& archive) {
    const std::string extension = qrx::FileExtension(fileName);
    const std::vector<const Format*> formats = FormatsFor(extension);
    if (formats.empty()) return kNotThisDriver;
    if (!archive.IsOpen()) return kCannotOpen;
    if (const SharedExtension* shared = FindShared(extension)) return RunShared(*shared, formats, archive, fileName);
    return Run(*formats.front(), archive, fileName);
}

}  // namespace

int32_t ListFile(const std::string& fileName, bool deep) {
    listedFormat = nullptr;
    qrx::FileReader& archive = qrx::State().archive;
    archive = qrx::FileReader::Open(fileName);
    if (deep && archive.IsOpen()) {
        if (const Format* format = MatchSignature(ReadHead(archive))) {
            const int32_t result = Run(*format, archive, fileName);
            if (result != 0) return result;
            // A reader that listed nothing leaves the field to the extension
            // step, on the file itself (the reader may have opened a companion).
            qrx::Queue().Clear();
            listedFormat = nullptr;
            archive = qrx::FileReader::Open(fileName);
        }
    }
    return ListByExtension(fileName, archive);
}

bool ClaimsFile(const std::string& fileName, bool deep) {
    const std::string extension = qrx::FileExtension(fileName);
    const bool readable = !FormatsFor(extension).empty();
    if (!deep) return readable;
    const qrx::File file = qrx::File::OpenRead(fileName);
    if (file.IsOpen() && MatchSignature(ReadHead(file))) return true;
    return readable && ClaimedUnseen(extension);
}

int32_t ListAs(const Format& format, const std::string& fileName) {
    listedFormat = nullptr;
    qrx::FileReader& archive = qrx::State().archive;
    archive = qrx::FileReader::Open(fileName);
    if (!archive.IsOpen()) return kCannotOpen;
    return Run(format, archive, fileName);
}

const Format* ListedFormat() { return listedFormat; }

}  // namespace qrx::multiformat
