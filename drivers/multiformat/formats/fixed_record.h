// Fixed-size directory records read whole from the archive, then decoded by
// field offset, so each reader names its offsets once and reads nothing twice.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "text_readers.h"
#include "qrx_bytes.h"
#include "qrx_file.h"

namespace qrx::multiformat {

template <std::size_t N>
using Record = std::array<uint8_t, N>;

// Reads N bytes at the archive's position (zeros past the end).
template <std::size_t N>
Record<N> ReadRecord(qrx::FileReader& file) {
    Record<N> record{};
    file.Read(record.data(), record.size());
    return record;
}

inline int32_t I32At(std::span<const uint8_t> record, std::size_t offset) {
    return qrx::ReadLE<int32_t>(record, offset);
}

inline int32_t BigEndianI32At(std::span<const uint8_t> record, std::size_t offset) {
    uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        const uint8_t byte = offset + i < record.size() ? record[offset + i] : 0;
        value = (value << 8) | byte;
    }
    return static_cast<int32_t>(value);
}

// A text field of width bytes, cut at its first NUL.
inline std::string TextAt(std::span<const uint8_t> record, std::size_t offset, std::size_t width) {
    if (offset >= record.size()) return {};
    const std::size_t n = std::min(width, record.size() - offset);
    return qrx::TrimAtNul(std::string_view(reinterpret_cast<const char*>(record.data() + offset), n));
}

inline bool BytesAt(std::span<const uint8_t> record, std::size_t offset, std::string_view expected) {
    if (offset > record.size() || expected.size() > record.size() - offset) return false;
    return std::string_view(reinterpret_cast<const char*>(record.data() + offset), expected.size()) == expected;
}

}  // namespace qrx::multiformat
