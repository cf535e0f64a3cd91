// Little-endian reads and writes over byte views: the one place where bytes
// become numbers, so every reader decodes fields the same way.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <type_traits>

namespace qrx {

// Reads T stored little-endian at data[pos]; bytes past the view read as 0.
template <typename T>
T ReadLE(std::span<const uint8_t> data, std::size_t pos) {
    static_assert(std::is_integral_v<T>);
    using U = std::make_unsigned_t<T>;
    U value = 0;
    for (std::size_t i = 0; i < sizeof(T); ++i) {
        const uint8_t byte = pos + i < data.size() ? data[pos + i] : 0;
        value |= static_cast<U>(static_cast<U>(byte) << (8 * i));
    }
    return static_cast<T>(value);
}

template <typename T>
T ReadLE(const void* data) {
    return ReadLE<T>(std::span<const uint8_t>(static_cast<const uint8_t*>(data), sizeof(T)), 0);
}

inline float ReadFloatLE(std::span<const uint8_t> data, std::size_t pos) {
    const uint32_t bits = ReadLE<uint32_t>(data, pos);
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

template <typename T>
void AppendLE(std::string& out, T value) {
    static_assert(std::is_integral_v<T>);
    using U = std::make_unsigned_t<T>;
    const U v = static_cast<U>(value);
    for (std::size_t i = 0; i < sizeof(T); ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

inline std::span<const uint8_t> AsBytes(std::string_view text) {
    return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

}  // namespace qrx
