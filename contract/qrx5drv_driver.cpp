/*
 * Holds the one module-wide state behind a driver's exports and moves text and numbers between it
 * and the host's fixed records. A listing starts by dropping the earlier queue, reason, title and
 * archive; the lister then fills the queue, and a negative result empties it again at the end. The
 * host takes the entries out one at a time. Nothing here locks, so calls that touch the state must
 * not overlap.
 */
#include "qrx5drv_driver.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "short_copy.h"

namespace qrx {

// Built at the first call and shared by every caller in the module.
DriverState& State() {
    static DriverState state;
    return state;
}

void SetCounted(CountedString& slot, std::string_view text) {
    // Longer text is cut without notice so that the length fits its byte: 300 bytes are stored as
    // 255.
    const std::size_t n = std::min<std::size_t>(text.size(), sizeof slot.text);
    slot.length = static_cast<uint8_t>(n);
    // An empty view may carry no data pointer, which memcpy must not be given.
    if (n > 0) std::memcpy(slot.text, text.data(), n);
    // Clears the tail, or the end of a longer earlier text would stay in the host's record.
    std::memset(slot.text + n, 0, sizeof slot.text - n);
}

std::string FromCounted(const CountedString& slot) {
    return std::string(reinterpret_cast<const char*>(slot.text), slot.length);
}

std::string FromCounted(const uint8_t* slot) {
    // A null name becomes an empty string; otherwise slot[0] bytes after the first must be
    // readable.
    if (!slot) return {};
    return std::string(reinterpret_cast<const char*>(slot + 1), slot[0]);
}

void FillDriverInfo(DriverInfo* info, const DriverIdentity& identity) {
    if (!info) return;
    SetCounted(info->Name, identity.name);
    SetCounted(info->Author, identity.author);
    SetCounted(info->Version, identity.version);
    SetCounted(info->Comment, identity.comment);
    // NumFormats is one byte, so a 256th format would wrap it to 0. Slots past count are not
    // touched: with two formats the last byte written is number 2049.
    const std::size_t count = std::min(identity.formats.size(), kMaxFormats);
    info->NumFormats = static_cast<uint8_t>(count);
    for (std::size_t i = 0; i < count; ++i) {
        SetCounted(info->Formats[i].Extensions, identity.formats[i].extensions);
        SetCounted(info->Formats[i].Games, identity.formats[i].games);
    }
}

void ReportPercent(uint8_t percent) {
    // The host may pass no callback. A stored one stays in use until the next BeginReadFormat
    // replaces it.
    if (State().percent) State().percent(percent);
}

void SetError(std::string_view format, std::string_view games) {
    SetCounted(State().error.Format, format);
    SetCounted(State().error.Games, games);
}

void SetRefusalReason(std::string reason) { State().refusalReason = std::move(reason); }

// Writes the same field as SetRefusalReason, so the later call of either wins.
void SetFailureReason(std::string reason) { State().refusalReason = std::move(reason); }

void SetSystemFailure(std::string_view what) {
    // Saved first, because building the string may allocate and change errno.
    const int cause = errno;
    std::string reason(what);
    // A short write sets no error: the reason is then the file system's, most often a full one.
    if (cause != 0) reason += std::string(": ") + std::strerror(cause);
    SetFailureReason(std::move(reason));
}

CopyOutcome CopyEntryData(const File& archive, int64_t offset, int64_t size, File& out) {
    // Cleared so that a short copy cannot be blamed on an error left by some earlier call.
    errno = 0;
    const int64_t copied = CopyRange(archive, offset, size, out);
    if (copied == size) return CopyOutcome::kWhole;
    // Tells the two causes apart by where the copy stopped. With an archive of 1000 bytes, 200
    // wanted at 900 stop after 100, at the end; a stop after 40, at 940, is put down to the write.
    if (offset + copied >= archive.Size()) {
        SetFailureReason("entry data runs past the end of the archive (" + std::to_string(size) + " bytes at " +
                         std::to_string(offset) + ", archive of " + std::to_string(archive.Size()) + " bytes)");
        return CopyOutcome::kPastEnd;
    }
    SetSystemFailure("cannot write the output file");
    return CopyOutcome::kWriteFailed;
}

void CopyRefusalReason(uint8_t* slot) {
    if (!slot) return;
    // The records are packed to one byte, so the host's slot needs no alignment.
    SetCounted(*reinterpret_cast<CountedString*>(slot), State().refusalReason);
}

void SetFormatTitle(std::string title) { State().formatTitle = std::move(title); }

const std::string& FormatTitle() { return State().formatTitle; }

void CopyFormatTitle(uint8_t* slot) {
    if (!slot) return;
    SetCounted(*reinterpret_cast<CountedString*>(slot), State().formatTitle);
}

void SetCurrent(bool slashNames, std::string_view separator, std::string_view format, int32_t handle,
                bool extractByDriver) {
    CurrentDriverInfo& c = State().current;
    c.SlashNames = slashNames ? 1 : 0;
    SetCounted(c.Separator, separator);
    SetCounted(c.Format, format);
    c.FileHandle = handle;
    c.ExtractByDriver = extractByDriver ? 1 : 0;
}

void BeginReadFormat(PercentCallback percent) {
    Queue().Clear();
    State().refusalReason.clear();
    State().formatTitle.clear();
    // The earlier archive goes now, so the record must stop describing it.
    CloseArchive();
    // Stored before the 0 is reported, which would otherwise go to the previous call's callback.
    State().percent = percent;
    ReportPercent(0);
}

int32_t FinishReadFormat(int32_t result) {
    // Zero or more is an entry count and keeps queue and archive for the calls that follow. The
    // refusal reason is left alone, since the host asks for it afterwards.
    if (result < 0) {
        State().formatTitle.clear();
        Queue().Clear();
        State().archive.Close();
    }
    return result;
}

void TakeEntry(FormatEntry* entry) {
    if (!entry) return;
    EntryQueue& queue = Queue();  // looked up once: this runs for every entry
    // Asking once too often is harmless to the queue: the host gets an empty name and zeros.
    if (queue.Empty()) {
        SetCounted(entry->FileName, {});
        entry->Offset = 0;
        entry->Size = 0;
        entry->DataX = 0;
        entry->DataY = 0;
        return;
    }
    const QueuedEntry e = queue.Back();
    // Bytes after the counted ones mean nothing; clearing them for every
    // entry of a large listing would cost more than the copy itself.
    const std::size_t n = std::min<std::size_t>(e.name.size(), sizeof entry->FileName.text);
    entry->FileName.length = static_cast<uint8_t>(n);
    CopyShort(entry->FileName.text, e.name.data(), n);
    entry->Offset = e.offset;
    entry->Size = e.size;
    entry->DataX = e.dataX;
    entry->DataY = e.dataY;
    // Removed only after the name has been copied, so the copy does not depend on who owns its
    // bytes.
    queue.Pop();
    // The host holds the listing now: the queue's storage goes with its last entry.
    if (queue.Empty()) queue.Clear();
}

void CloseArchive() {
    CurrentDriverInfo& c = State().current;
    // A zero length is enough to make a counted string empty; the old text bytes may stay. Queued
    // entries, reason and title are not touched, so they can still be fetched after closing.
    c.Separator.length = 0;
    c.Format.length = 0;
    c.FileHandle = 0;
    State().archive.Close();
}

}  // namespace qrx
