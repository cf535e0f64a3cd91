/*
 * Implements bounds-checked reading and skipping for package data held in memory or in a file. A
 * read that comes up short still delivers the bytes that were there, then throws with a text built
 * by PastTheEnd.
 */
#include "ut_streams.h"

#include <algorithm>
#include <cstring>

#include "ut_errors.h"

namespace qrx::unreal {

void TUTStream::Skip(int64_t count) {
    if (count < 0 || count > BytesLeft()) throw TUTStreamReadError(PastTheEnd(count));
    Seek(Position() + count);
}

std::string TUTStream::PastTheEnd(int64_t count) const {
    return std::to_string(count) + (count == 1 ? " byte at " : " bytes at ") + std::to_string(Position()) +
           (count == 1 ? " runs" : " run") + " past the end (" + std::to_string(Size()) + " bytes)";
}

void TUTMemoryStream::Read(void* buffer, std::size_t count) {
    const int64_t left = BytesLeft();
    const std::size_t n = static_cast<std::size_t>(std::min<int64_t>(left, static_cast<int64_t>(count)));
    // Built before position_ moves, so the message names where the read began, such as "4 bytes at
    // 10 run past the end (12 bytes)".
    const std::string detail = n < count ? PastTheEnd(static_cast<int64_t>(count)) : std::string();
    if (n > 0) std::memcpy(buffer, data_.data() + position_, n);
    position_ += static_cast<int64_t>(n);
    if (n < count) throw TUTStreamReadError(detail);
}

std::span<const uint8_t> TUTMemoryStream::Rest() const {
    // Seek accepts positions past the end; the clamp turns those into an empty span.
    return std::span<const uint8_t>(data_).subspan(static_cast<std::size_t>(std::min<int64_t>(position_, Size())));
}

void TUTMemoryStream::Advance(int64_t count) { Skip(count); }

void TUTFileStream::Read(void* buffer, std::size_t count) {
    const std::string detail =
        static_cast<int64_t>(count) > BytesLeft() ? PastTheEnd(static_cast<int64_t>(count)) : std::string();
    if (reader_.Read(buffer, count) < count) throw TUTStreamReadError(detail);
}

}  // namespace qrx::unreal
