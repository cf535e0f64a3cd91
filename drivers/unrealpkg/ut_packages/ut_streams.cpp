#include "ut_streams.h"

#include <algorithm>
#include <cstring>

#include "ut_errors.h"

namespace ut {

void TUTStream::Skip(int64_t count) {
    if (count < 0 || count > BytesLeft()) throw TUTStreamReadError();
    Seek(Position() + count);
}

void TUTMemoryStream::Read(void* buffer, std::size_t count) {
    const int64_t left = BytesLeft();
    const std::size_t n = static_cast<std::size_t>(std::min<int64_t>(left, static_cast<int64_t>(count)));
    if (n > 0) std::memcpy(buffer, data_.data() + position_, n);
    position_ += static_cast<int64_t>(n);
    if (n < count) throw TUTStreamReadError();
}

std::span<const uint8_t> TUTMemoryStream::Rest() const {
    return std::span<const uint8_t>(data_).subspan(static_cast<std::size_t>(std::min<int64_t>(position_, Size())));
}

void TUTMemoryStream::Advance(int64_t count) { Skip(count); }

void TUTFileStream::Read(void* buffer, std::size_t count) {
    if (reader_.Read(buffer, count) < count) throw TUTStreamReadError();
}

}  // namespace ut
