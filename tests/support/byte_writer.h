// Builds fixture files field by field, little-endian unless a method says otherwise.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace qrx::test {

class ByteWriter {
public:
    ByteWriter& u8(uint8_t v) { bytes_.push_back(v); return *this; }
    ByteWriter& u16(uint16_t v) { return le(v, 2); }
    ByteWriter& u32(uint32_t v) { return le(v, 4); }
    ByteWriter& i16(int16_t v) { return le(static_cast<uint16_t>(v), 2); }
    ByteWriter& i32(int32_t v) { return le(static_cast<uint32_t>(v), 4); }
    ByteWriter& u64(uint64_t v) { return le(v, 8); }
    ByteWriter& i64(int64_t v) { return le(static_cast<uint64_t>(v), 8); }
    ByteWriter& be32(uint32_t v) {
        for (int i = 3; i >= 0; --i) bytes_.push_back(static_cast<uint8_t>(v >> (8 * i)));
        return *this;
    }
    ByteWriter& f32(float v) {
        uint32_t bits;
        std::memcpy(&bits, &v, 4);
        return u32(bits);
    }
    // The text's bytes, no terminator.
    ByteWriter& str(std::string_view s) { bytes_.insert(bytes_.end(), s.begin(), s.end()); return *this; }
    // The text followed by one byte 0.
    ByteWriter& cstr(std::string_view s) { return str(s).u8(0); }
    // The text in a field of n bytes, cut or padded with zeros.
    ByteWriter& fixed(std::string_view s, std::size_t n) {
        for (std::size_t i = 0; i < n; ++i) bytes_.push_back(i < s.size() ? static_cast<uint8_t>(s[i]) : 0);
        return *this;
    }
    ByteWriter& zeros(std::size_t n) { bytes_.insert(bytes_.end(), n, 0); return *this; }
    ByteWriter& fill(std::size_t n, uint8_t v) { bytes_.insert(bytes_.end(), n, v); return *this; }
    ByteWriter& raw(const std::vector<uint8_t>& b) { bytes_.insert(bytes_.end(), b.begin(), b.end()); return *this; }
    ByteWriter& raw(std::initializer_list<uint8_t> b) { bytes_.insert(bytes_.end(), b.begin(), b.end()); return *this; }

    // Overwrites a 32-bit field written earlier (for offsets known only later).
    ByteWriter& patch32(std::size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) bytes_.at(at + i) = static_cast<uint8_t>(v >> (8 * i));
        return *this;
    }

    std::size_t size() const { return bytes_.size(); }
    const std::vector<uint8_t>& bytes() const { return bytes_; }
    std::string text() const { return std::string(bytes_.begin(), bytes_.end()); }

private:
    ByteWriter& le(uint64_t v, int n) {
        for (int i = 0; i < n; ++i) bytes_.push_back(static_cast<uint8_t>(v >> (8 * i)));
        return *this;
    }
    std::vector<uint8_t> bytes_;
};

}  // namespace qrx::test
