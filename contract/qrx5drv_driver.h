// The reusable driver skeleton: module-wide state, the record helpers, the
// export guard and the exports that are the same in every driver. A driver
// states only its identity, IsFormat, ReadFormat and ExtractFile.
// The qrx5drv_ prefix (here and on the records header) is the contract's own
// name for these two units, the name drivers written against it know them by.
#pragma once

#include <cstdint>
#include <exception>
#include <span>
#include <string>
#include <string_view>

#include "entry_queue.h"
#include "qrx5drv_data.h"
#include "qrx_file.h"

namespace qrx {

struct DriverState {
    CurrentDriverInfo current{};
    ErrorInfo error{};
    std::string refusalReason;  // why the last ReadFormat refused or ExtractFile failed
    std::string formatTitle;    // the people's name of the format just listed
    PercentCallback percent = nullptr;
    FileReader archive;  // the open archive, if any
};

DriverState& State();

void SetCounted(CountedString& slot, std::string_view text);
std::string FromCounted(const CountedString& slot);
// Copies the host's counted string before use.
std::string FromCounted(const uint8_t* slot);

struct FormatSlot {
    std::string_view extensions;
    std::string_view games;
};

struct DriverIdentity {
    std::string_view name;
    std::string_view author;
    std::string_view version;
    std::string_view comment;
    std::span<const FormatSlot> formats;
};

// Writes exactly 1025 + 512 * formats.size() bytes of the host's record.
void FillDriverInfo(DriverInfo* info, const DriverIdentity& identity);

void ReportPercent(uint8_t percent);
void SetError(std::string_view format, std::string_view games);
// A reader says why it refuses right before it returns -3 or -4, in a short
// phrase ("directory at 1048576 lies past the end of the file (20025 bytes)").
// Every ReadFormat and ExtractFile starts with no reason; GetErrorDetail hands it out.
void SetRefusalReason(std::string reason);
// The reason as a counted string, cut to 255 bytes; slot holds 256 bytes.
void CopyRefusalReason(uint8_t* slot);
// ExtractFile says why it produced no whole entry in the same slot, right
// next to the check that failed ("zlib stream is damaged at byte 1234").
void SetFailureReason(std::string reason);
// The same, with the system's reason for the call that just failed:
// "cannot create the output file: Permission denied".
void SetSystemFailure(std::string_view what);
// Copies size bytes of archive at offset to out, giving the failure reason
// when the copy falls short: data past the end of the archive, or a write.
enum class CopyOutcome { kWhole, kPastEnd, kWriteFailed };
CopyOutcome CopyEntryData(const File& archive, int64_t offset, int64_t size, File& out);
// The people's name of the format the last ReadFormat listed ("Quake PAK"),
// beside the short format id; every ReadFormat starts, and every refusal
// ends, with none. GetFormatTitle hands it out.
void SetFormatTitle(std::string title);
const std::string& FormatTitle();
// The title as a counted string, cut to 255 bytes; slot holds 256 bytes.
void CopyFormatTitle(uint8_t* slot);
void SetCurrent(bool slashNames, std::string_view separator, std::string_view format, int32_t handle,
                bool extractByDriver);

// Start of every ReadFormat: release what an earlier listing left behind
// (queued entries, an archive never closed), store the callback, report 0.
void BeginReadFormat(PercentCallback percent);
// End of every ReadFormat: a refusal leaves no entries and no open archive.
int32_t FinishReadFormat(int32_t result);

// The whole of a ReadFormat export: begin, list with the driver's lister,
// finish; a throw from the lister counts as wrong content.
template <typename Lister>
int32_t RunReadFormat(const uint8_t* fileName, PercentCallback percent, Lister&& lister) noexcept {
    try {
        const std::string name = FromCounted(fileName);
        BeginReadFormat(percent);
        return FinishReadFormat(lister(name));
    } catch (...) {
        try {
            return FinishReadFormat(kWrongContent);
        } catch (...) {
            return kWrongContent;
        }
    }
}

// The whole of an ExtractFile export: no reason left from an earlier call,
// then body; a throw is a failure, and its message the reason when the
// driver gave none.
template <typename Body>
uint8_t RunExtractFile(Body&& body) noexcept {
    try {
        State().refusalReason.clear();
        return body() ? uint8_t{1} : uint8_t{0};
    } catch (const std::exception& e) {
        try {
            if (State().refusalReason.empty()) SetFailureReason(e.what());
        } catch (...) {
        }
    } catch (...) {
    }
    return 0;
}

void TakeEntry(FormatEntry* entry);
void CloseArchive();

// Runs body; anything thrown becomes onFailure, so nothing leaves an export.
template <typename Result, typename Body>
Result Guard(Result onFailure, Body&& body) noexcept {
    try {
        return body();
    } catch (...) {
        return onFailure;
    }
}

template <typename Body>
void GuardVoid(Body&& body) noexcept {
    try {
        body();
    } catch (...) {
    }
}

}  // namespace qrx

// The exports that only copy records or report the contract version, and the
// optional GetErrorDetail and GetFormatTitle (hosts that do not know them
// never call them).
#define QRX_EXPORT_RECORDS()                                                                  \
    QRX_EXPORT_CONTRACT_RECORDS()                                                             \
    QRX_EXPORT_ERROR_DETAIL()                                                                 \
    QRX_EXPORT_FORMAT_TITLE()

// The contract's own three: what a driver made before GetErrorDetail exported.
#define QRX_EXPORT_CONTRACT_RECORDS()                                                         \
    QRX_EXPORT uint8_t QRX_CALL QRDIVersion() { return kContractVersion; }                    \
    QRX_EXPORT void QRX_CALL GetCurrentDriverInfo(CurrentDriverInfo* info) {                  \
        qrx::GuardVoid([&] {                                                                  \
            if (info) *info = qrx::State().current;                                           \
        });                                                                                   \
    }                                                                                         \
    QRX_EXPORT void QRX_CALL GetErrorInfo(ErrorInfo* info) {                                  \
        qrx::GuardVoid([&] {                                                                  \
            if (info) *info = qrx::State().error;                                             \
        });                                                                                   \
    }

#define QRX_EXPORT_ERROR_DETAIL()                                                             \
    QRX_EXPORT void QRX_CALL GetErrorDetail(uint8_t* counted) {                               \
        qrx::GuardVoid([&] { qrx::CopyRefusalReason(counted); });                             \
    }

#define QRX_EXPORT_FORMAT_TITLE()                                                             \
    QRX_EXPORT void QRX_CALL GetFormatTitle(uint8_t* counted) {                               \
        qrx::GuardVoid([&] { qrx::CopyFormatTitle(counted); });                               \
    }

// GetEntry from the entry queue and the plain CloseFormat.
#define QRX_EXPORT_QUEUE()                                                                    \
    QRX_EXPORT void QRX_CALL GetEntry(FormatEntry* entry) {                                   \
        qrx::GuardVoid([&] { qrx::TakeEntry(entry); });                                       \
    }                                                                                         \
    QRX_EXPORT void QRX_CALL CloseFormat() {                                                  \
        qrx::GuardVoid([] { qrx::CloseArchive(); });                                          \
    }
