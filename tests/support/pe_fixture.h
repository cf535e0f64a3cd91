// Builds a tiny 32-bit PE file (a DLL image with no code) whose only section
// holds a resource directory with one version resource, so the version
// resource reader can be tested without any Windows file.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "byte_writer.h"

namespace qrx::test {

struct PeFixture {
    bool withResources = true;
    uint32_t resourceType = 16;  // RT_VERSION
    // First element of \VarFileInfo\Translation: language in the low half,
    // code page in the high half.
    uint32_t translation = 0x04B00409;
    // Key of the one string table; empty: the language and code page that
    // the translation names, as 8 hex digits.
    std::string tableKey;
    std::vector<std::pair<std::string, std::string>> strings = {{"CompanyName", "Info-ZIP"}};
};

namespace pe_detail {

constexpr uint32_t kPeOffset = 0x40;
constexpr uint16_t kMachineI386 = 0x14C;
constexpr uint16_t kCharacteristicsDll = 0x2102;
constexpr uint16_t kOptionalHeaderSize = 224;
constexpr uint16_t kMagicPe32 = 0x10B;
constexpr uint32_t kDirectoryCount = 16;
constexpr uint32_t kResourceDirectory = 2;
constexpr uint32_t kSectionRva = 0x1000;
constexpr uint32_t kSectionFileOffset = 0x200;
constexpr uint32_t kSectionFlags = 0x40000040;  // initialised data, readable
constexpr uint32_t kSubdirectory = 0x80000000u;
constexpr uint32_t kFixedInfoSignature = 0xFEEF04BD;

inline void Align4(ByteWriter& w) {
    while (w.size() % 4) w.u8(0);
}

inline void Utf16(ByteWriter& w, const std::string& text) {
    for (const char c : text) w.u16(static_cast<uint8_t>(c));
    w.u16(0);
}

// One block of the version information tree: length, value length, type,
// key, value, children, each part 4-aligned.
inline std::vector<uint8_t> Block(const std::string& key, uint16_t type, uint16_t valueLength,
                                  const std::vector<uint8_t>& value,
                                  const std::vector<std::vector<uint8_t>>& children = {}) {
    ByteWriter w;
    w.u16(0);  // wLength, patched below
    w.u16(valueLength);
    w.u16(type);
    Utf16(w, key);
    Align4(w);
    w.raw(value);
    for (const auto& child : children) {
        Align4(w);
        w.raw(child);
    }
    std::vector<uint8_t> bytes = w.bytes();
    bytes[0] = static_cast<uint8_t>(bytes.size());
    bytes[1] = static_cast<uint8_t>(bytes.size() >> 8);
    return bytes;
}

inline std::vector<uint8_t> StringValue(const std::string& text) {
    ByteWriter w;
    Utf16(w, text);
    return w.bytes();
}

inline std::string Hex8(uint32_t v) {
    static const char digits[] = "0123456789ABCDEF";
    std::string s(8, '0');
    for (int i = 7; i >= 0; --i, v >>= 4) s[i] = digits[v & 0xF];
    return s;
}

inline std::vector<uint8_t> VersionInfo(const PeFixture& f) {
    ByteWriter fixed;
    fixed.u32(kFixedInfoSignature).u32(0x00010000).zeros(44);  // VS_FIXEDFILEINFO, 52 bytes

    std::vector<std::vector<uint8_t>> strings;
    for (const auto& [key, text] : f.strings) {
        strings.push_back(Block(key, 1, static_cast<uint16_t>(text.size() + 1), StringValue(text)));
    }
    // The table key names language then code page: the translation's halves swapped.
    const std::string tableKey =
        f.tableKey.empty() ? Hex8((f.translation << 16) | (f.translation >> 16)) : f.tableKey;
    const auto table = Block(tableKey, 1, 0, {}, strings);
    const auto stringFileInfo = Block("StringFileInfo", 1, 0, {}, {table});
    const auto translation = Block("Translation", 0, 4, ByteWriter().u32(f.translation).bytes());
    const auto varFileInfo = Block("VarFileInfo", 1, 0, {}, {translation});
    return Block("VS_VERSION_INFO", 0, 52, fixed.bytes(), {stringFileInfo, varFileInfo});
}

// Resource directory: type -> first name -> first language -> data entry.
inline std::vector<uint8_t> ResourceSection(const PeFixture& f) {
    constexpr uint32_t kNameLevel = 0x18, kLanguageLevel = 0x30, kDataEntry = 0x48, kData = 0x58;
    const std::vector<uint8_t> info = VersionInfo(f);
    ByteWriter w;
    auto directory = [&](uint32_t id, uint32_t target) {
        w.u32(0).u32(0).u16(0).u16(0);  // characteristics, time stamp, version
        w.u16(0).u16(1);                // no named entries, one id entry
        w.u32(id).u32(target);
    };
    directory(f.resourceType, kSubdirectory | kNameLevel);
    directory(1, kSubdirectory | kLanguageLevel);
    directory(0x409, kDataEntry);
    w.u32(kSectionRva + kData).u32(static_cast<uint32_t>(info.size())).u32(0).u32(0);
    w.raw(info);
    return w.bytes();
}

}  // namespace pe_detail

inline std::vector<uint8_t> BuildPe(const PeFixture& f = {}) {
    using namespace pe_detail;
    const std::vector<uint8_t> section = f.withResources ? ResourceSection(f) : std::vector<uint8_t>{};
    const uint32_t sectionSize = static_cast<uint32_t>(section.size());
    ByteWriter w;
    w.str("MZ").zeros(0x3C - 2).u32(kPeOffset);  // DOS header, e_lfanew
    w.str(std::string("PE\0\0", 4));
    w.u16(kMachineI386).u16(f.withResources ? 1 : 0).u32(0).u32(0).u32(0);
    w.u16(kOptionalHeaderSize).u16(kCharacteristicsDll);
    const std::size_t optional = w.size();
    w.u16(kMagicPe32).zeros(30);
    w.u32(kSectionRva).u32(kSectionFileOffset);  // section and file alignment
    w.zeros(16);
    w.u32(kSectionRva + 0x1000).u32(kSectionFileOffset);  // size of image, size of headers
    w.zeros(28);
    w.u32(kDirectoryCount);
    for (uint32_t i = 0; i < kDirectoryCount; ++i) {
        const bool resources = i == kResourceDirectory && f.withResources;
        w.u32(resources ? kSectionRva : 0).u32(resources ? sectionSize : 0);
    }
    if (w.size() - optional != kOptionalHeaderSize) throw std::logic_error("PE optional header size");
    if (f.withResources) {
        w.fixed(".rsrc", 8).u32(sectionSize).u32(kSectionRva).u32(sectionSize).u32(kSectionFileOffset);
        w.u32(0).u32(0).u16(0).u16(0).u32(kSectionFlags);
    }
    w.zeros(kSectionFileOffset - w.size());
    w.raw(section);
    return w.bytes();
}

}  // namespace qrx::test
