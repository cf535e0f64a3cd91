// What every reader of the default driver works with: the archive it is
// given, the steps all readers share, and the way they refuse.
//
// A reader (see format.h) gets the archive the dispatcher opened, at position
// 0. On success it queues its entries with qrx::AddEntry and returns
// Listed(...). On refusal it returns Refuse(reason) for wrong content (-3; the
// dispatcher puts the format's refusal texts into ErrorInfo) or Missing(...)
// for a companion file (-4). ReadFormat closes the archive and drops queued
// entries after any refusal, so readers need not clean up.
#pragma once

#include <cstdint>
#include <sstream>
#include <string>
#include <string_view>

#include "format.h"
#include "qrx5drv_driver.h"

namespace qrx::multiformat {

// What a reader returns after Refuse(texts, reason): wrong content, with
// ErrorInfo already filled. The dispatcher hands it on as kWrongContent.
inline constexpr int32_t kRefusedWithOwnTexts = -1003;

// -3; the reason says which check failed.
int32_t Refuse(std::string_view reason);
// The same with other texts than the format's own, for a reader that reads
// two kinds of file.
int32_t Refuse(const Refusal& texts, std::string_view reason);
// -4 with ErrorInfo naming the missing companion file.
int32_t Missing(std::string_view format, std::string_view companion);

// A refusal reason from words and numbers: Reason("count ", n, " is negative").
template <typename... Parts>
std::string Reason(const Parts&... parts) {
    std::ostringstream text;
    (text << ... << parts);
    return text.str();
}

// Fills CurrentDriverInfo for the archive and returns the number of entries
// queued by this listing.
int32_t Listed(const qrx::FileReader& archive, std::string_view format, std::string_view separator,
               bool slashNames = false, bool extractByDriver = false);

// True when count records of recordSize bytes fit between position (or the
// archive's current position) and its end (checked by division, so it cannot
// overflow). A directory may end at the end of the file but never begin
// beyond it, even an empty one: the file layer reads zeros there, which look
// like a count of 0.
bool CountFits(const qrx::FileReader& archive, int64_t count, int64_t recordSize);
bool CountFitsFrom(const qrx::FileReader& archive, int64_t position, int64_t count, int64_t recordSize);
// The refusal for a count that does not fit, saying why.
int32_t RefuseCount(const qrx::FileReader& archive, int64_t count, int64_t recordSize);
int32_t RefuseCountFrom(const qrx::FileReader& archive, int64_t position, int64_t count, int64_t recordSize);

// True when the reads so far ran past the end of the archive, so that some of
// what they gave is the file layer's zeros (a header or record cut short).
bool ReadPastEnd(const qrx::FileReader& file);

// Reports round(i * 100 / count) as every reader does, once per entry.
void ProgressEach(int64_t i, int64_t count);

// The same reports for i = 1, 2, ... count in turn, for a reader with many
// entries: the share is worked out again only where it changes, and the
// host's callback is looked up once.
class ProgressSteps {
public:
    explicit ProgressSteps(int64_t count);
    // Reports for the next i.
    void Next() {
        if (++i_ >= nextChange_) Change();
        if (callback_) callback_(percent_);
    }

private:
    void Change();

    PercentCallback callback_;
    int64_t count_;
    int64_t i_ = 0;
    int64_t nextChange_ = 1;  // the first i whose share differs from percent_
    uint8_t percent_ = 0;
};

// A host receives at most this many bytes of a name, so readers need read or
// copy no more of one.
inline constexpr std::size_t kLongestName = 255;

// Backslash and slash, the two separators readers put into names.
inline constexpr std::string_view kBackslash = "\\";
inline constexpr std::string_view kSlash = "/";

}  // namespace qrx::multiformat
