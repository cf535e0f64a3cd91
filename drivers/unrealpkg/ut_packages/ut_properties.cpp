// Reading property blocks into lists, and finding properties in them.
#include "ut_properties.h"

#include <array>
#include <charconv>
#include <unordered_map>

#include "ut_errors.h"
#include "ut_packages.h"
#include "ut_text.h"

namespace qrx::unreal {

namespace {

// The info byte that follows a tag's name packs three fields: type in bits 0 to 3, size code in
// bits 4 to 6, array flag in bit 7. For example, 0xA2 is type 2 (int) with size code 2 (4 bytes)
// and the flag set, so an array index follows.
constexpr uint8_t kInfoTypeMask = 0x0F;
constexpr int kInfoSizeShift = 4;
constexpr uint8_t kInfoSizeMask = 0x07;
constexpr uint8_t kInfoArrayFlag = 0x80;  // for bool tags, the value itself

// The size code indexes this table directly, so code 3 means 12 bytes. Codes 5, 6 and 7 mean that
// the size itself follows the tag as a byte, a word or a 32-bit integer.
constexpr std::array<int32_t, 5> kFixedSizes = {1, 2, 4, 12, 16};  // size codes 0 to 4
constexpr uint8_t kSizeCodeByte = 5;
constexpr uint8_t kSizeCodeWord = 6;

// The two top bits of an index's first byte give its length: below 0x80 the byte is the index,
// from 0x80 to 0xBF one more byte follows, and from 0xC0 three more do. The low six bits are then
// the highest bits of the index.
constexpr uint8_t kArrayIndexTwoBytes = 0x80;
constexpr uint8_t kArrayIndexFourBytes = 0xC0;
constexpr uint8_t kArrayIndexHighBits = 0x3F;

constexpr int64_t kArrayElementSize = 4;

// Static arrays whose first element is known to be one even when the block
// holds no second element.
constexpr std::array<std::string_view, 23> kStaticArrayNames = {
    "paths",     "visnoreachpaths", "upstreampaths",   "prunedpaths",     "aiprofile", "multiskins",
    "lensaflare", "lensflareoffset", "lensflarescale", "delay",           "gain",      "outevents",
    "outdelays", "objshots",        "objdesc",         "damageevent",     "damageeventthreshold",
    "tags",      "events",          "opentimes",       "closetimes",      "splats",    "internaltime"};

struct DeclaredType {
    std::string_view className;
    int32_t type;
};

constexpr std::array<DeclaredType, 13> kDeclaredTypes = {{
    {"ByteProperty", kPropertyByte},
    {"IntProperty", kPropertyInt},
    {"BoolProperty", kPropertyBool},
    {"FloatProperty", kPropertyFloat},
    {"ObjectProperty", kPropertyObject},
    {"NameProperty", kPropertyName},
    {"StringProperty", kPropertyFixedString},
    {"ClassProperty", kPropertyClass},
    {"ArrayProperty", kPropertyArray},
    {"StructProperty", kPropertyStruct},
    {"StrProperty", kPropertyStr},
    {"MapProperty", kPropertyMap},
    {"FixedArrayProperty", kPropertyFixedArray},
}};

// Stores the low byte first, the order in which the value formatter reads integers back. Going
// through unsigned keeps the shifts well defined for negative values: -2 becomes FE FF FF FF.
void AppendInt32(std::vector<uint8_t>& out, int32_t value) {
    const uint32_t v = static_cast<uint32_t>(value);
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// The count is checked against the bytes left before anything is allocated, so a corrupt length
// throws instead of asking for a huge buffer. A count of 0 gives an empty list without touching
// the stream.
std::vector<uint8_t> ReadRaw(TUTPackage& package, TUTStream& s, int64_t count) {
    if (count < 0 || count > s.BytesLeft()) throw TUTStreamReadError();
    std::vector<uint8_t> bytes(static_cast<std::size_t>(count));
    if (count > 0) package.ReadBytes(s, bytes.data(), bytes.size());
    return bytes;
}

int32_t ReadArrayIndex(TUTPackage& package, TUTStream& s) {
    const uint8_t first = package.ReadByte(s);
    if (first < kArrayIndexTwoBytes) return first;
    // Unlike the other integers here, the index is stored high byte first: 0x81 0x05 gives 1 << 8
    // | 5 = 261.
    if (first < kArrayIndexFourBytes) return (first & kArrayIndexHighBits) << 8 | package.ReadByte(s);
    int32_t index = (first & kArrayIndexHighBits) << 24;
    // Each byte is read in its own statement because the operands of "|" have no fixed evaluation
    // order, and every read moves the stream. C0 01 00 00 gives 65536.
    index |= package.ReadByte(s) << 16;
    index |= package.ReadByte(s) << 8;
    index |= package.ReadByte(s);
    return index;
}

}  // namespace

int64_t VariantToInteger(const TUTVariant& value) {
    if (const auto* b = std::get_if<uint8_t>(&value)) return *b;
    if (const auto* i = std::get_if<int32_t>(&value)) return *i;
    if (const auto* f = std::get_if<bool>(&value)) return *f ? 1 : 0;
    if (const auto* d = std::get_if<double>(&value)) {
        // The limits lie just inside the 64-bit range, since converting a double outside it is
        // undefined. The test is negated so that NaN, which fails both comparisons, also gives 0.
        // Accepted values lose their fraction: -2.7 gives -2.
        if (!(*d > -9.2e18 && *d < 9.2e18)) return 0;
        return static_cast<int64_t>(*d);
    }
    return 0;
}

// Reads the parts of a tag in their stored order: name, info byte, struct name, size, array index,
// value. The value goes into a local buffer and the property is filled only at the end, so a
// failed read leaves all its fields but Package as they were.
bool TUTPackage::ReadProperty(TUTProperty& property, TUTStream& s) {
    std::string name;
    try {
        const int32_t nameIndex = ReadCompactIndex(s);
        // Holds the index as text until the name is known, so the error thrown below can still say
        // which tag failed.
        name = std::to_string(nameIndex);
        if (!HasName(nameIndex)) throw TUTListIndexError(nameIndex);
        name = GetName(nameIndex);
        property.Package = this;
        // The closing tag is a name alone, with no info byte after it. Valid is not set here, so a
        // freshly made property stays invalid.
        if (EqualsIgnoreCase(name, "none")) {
            property.Name = name;
            property.Type = kPropertyNone;
            property.ArrayIndex = -1;
            property.Value.clear();
            property.TypeName.clear();
            return false;
        }

        const uint8_t info = ReadByte(s);
        const int32_t type = info & kInfoTypeMask;
        const uint8_t sizeCode = (info >> kInfoSizeShift) & kInfoSizeMask;
        std::string typeName;
        if (type == kPropertyStruct) {
            const int32_t structIndex = ReadCompactIndex(s);
            if (!HasName(structIndex)) throw TUTListIndexError(structIndex);
            typeName = GetName(structIndex);
        }
        // The size has to be read for every tag to reach the value, but only fixed strings, most
        // structs and unknown types use it. The other types take their length from the type or
        // from a count of their own.
        int64_t size = 0;
        if (sizeCode < kFixedSizes.size()) {
            size = kFixedSizes[sizeCode];
        } else if (sizeCode == kSizeCodeByte) {
            size = ReadByte(s);
        } else if (sizeCode == kSizeCodeWord) {
            size = ReadWord(s);
        } else {
            size = ReadInt32(s);
        }
        // In a bool tag the array flag is the value, so no index bytes follow it. -1 marks a
        // property stored without an index.
        const int32_t arrayIndex = (info & kInfoArrayFlag) && type != kPropertyBool ? ReadArrayIndex(*this, s) : -1;

        std::vector<uint8_t> value;
        int32_t storedType = type;
        switch (type) {
            case kPropertyByte:
                value = ReadRaw(*this, s, 1);
                break;
            case kPropertyInt:
            case kPropertyFloat:
                value = ReadRaw(*this, s, 4);
                break;
            case kPropertyBool:
                // A bool has no value bytes in the stream. It is stored as four bytes whose first
                // is 0 or 1, the one the formatter reads.
                AppendInt32(value, (info & kInfoArrayFlag) ? 1 : 0);
                break;
            case kPropertyObject:
            case kPropertyName:
                // The variable-length index is widened to four bytes, so the formatter can read
                // references and names at a fixed width.
                AppendInt32(value, ReadCompactIndex(s));
                break;
            case kPropertyFixedString:
                value = ReadRaw(*this, s, size);
                break;
            case kPropertyArray: {
                const int64_t count = ReadCompactIndex(s);
                // Dividing the bytes left by the element size rejects a count whose elements could
                // not all be there. With 10 bytes left, at most 2 elements pass.
                if (count < 0 || count > s.BytesLeft() / kArrayElementSize) throw TUTStreamReadError();
                value = ReadRaw(*this, s, count * kArrayElementSize);
                break;
            }
            case kPropertyStruct:
                // Two members of this struct are compact indexes, so its stored length varies.
                // They are widened here to give 12 bytes, which is what the fixed layout of the
                // same name in the formatter expects.
                if (LowerAscii(typeName) == "pointregion") {
                    AppendInt32(value, ReadCompactIndex(s));  // zone
                    AppendInt32(value, ReadInt32(s));         // leaf
                    AppendInt32(value, ReadCompactIndex(s));  // zone number
                } else {
                    value = ReadRaw(*this, s, size);
                }
                break;
            case kPropertyStr:
                value = ReadRaw(*this, s, ReadCompactIndex(s));
                break;
            default:
                // The whole value is skipped, however long, so the next tag starts where it should.
                s.Skip(size);
                // The value stays empty, and the original type code survives only in the type
                // text.
                storedType = kPropertyUnknown;
                typeName = "Unknown type 0x" + FormatHex(static_cast<uint32_t>(type), 2);
                break;
        }
        property.Valid = true;
        property.Name = name;
        property.ArrayIndex = arrayIndex;
        property.Type = storedType;
        property.Value = std::move(value);
        property.TypeName = std::move(typeName);
        return true;
    } catch (const std::exception&) {
        // Any standard exception from the reads above ends up as this one error type, with the
        // property's name in place of the original message.
        throw TUTError("Exception reading property " + name);
    }
}

TUTProperty* TUTPropertyList::GetProperty(int32_t index) {
    return index >= 0 && index < Count() ? items_[static_cast<std::size_t>(index)].get() : nullptr;
}

// Each property is allocated on its own, so growing the list moves only pointers.
TUTProperty& TUTPropertyList::AddProperty() { return *items_.emplace_back(std::make_unique<TUTProperty>()); }

// A name without brackets looks for index -1 and so finds only a property stored without an index.
// Once FixArrayIndexes has given a first element index 0, it must be asked for as "name[0]".
TUTProperty* TUTPropertyList::FindProperty(std::string_view name) {
    std::string wanted = LowerAscii(name);
    int32_t index = -1;
    const std::size_t bracket = wanted.find('[');
    if (bracket != std::string::npos) {
        // The index runs from after the "[" up to the last character (the "]").
        const std::size_t first = bracket + 1;
        const std::size_t last = wanted.size() - 1;
        const std::string_view digits =
            last > first ? std::string_view(wanted).substr(first, last - first) : std::string_view();
        int32_t parsed = 0;
        const auto result = std::from_chars(digits.data(), digits.data() + digits.size(), parsed);
        // The index counts only if all the digits parse; "a[]" and "a[1x]" both fall back to
        // element 0.
        index = result.ec == std::errc() && result.ptr == digits.data() + digits.size() && !digits.empty() ? parsed : 0;
        wanted.resize(bracket);
    }
    for (const auto& item : items_) {
        // With duplicates, the first one stored wins.
        if (item->ArrayIndex == index && EqualsIgnoreCase(item->Name, wanted)) return item.get();
    }
    return nullptr;
}

void TUTPropertyList::FixArrayIndexes() {
    std::unordered_map<std::string_view, int> counts;
    // Counting needs a pass of its own, because the element without an index may come before the
    // one that shows it is an array. The keys are views of the items' names, which must not change
    // while the map is in use.
    for (const auto& item : items_) ++counts[item->Name];
    for (const auto& item : items_) {
        if (item->ArrayIndex != -1) continue;
        bool isArray = counts[item->Name] > 1;
        for (std::string_view known : kStaticArrayNames) isArray = isArray || known == item->Name;
        // For example, two tags "Skins", one without an index and one with index 1, give a count
        // of 2, so the first becomes element 0.
        if (isArray) item->ArrayIndex = 0;
    }
}

TUTVariant TUTPropertyList::GetValue(std::string_view name) { return GetValueOr(name, uint8_t{0}); }

TUTVariant TUTPropertyList::GetValueOr(std::string_view name, const TUTVariant& fallback) {
    const TUTProperty* item = FindProperty(name);
    // The fallback covers only a missing property; one that is present gives its own value, even
    // when that is 0.
    if (!item) return fallback;
    return GetPropertyValue(*item, -1).Variant;
}

int32_t DeclaredPropertyType(std::string_view className) {
    // The class name must match exactly, letter case included; anything else gives
    // kPropertyUnknown.
    for (const DeclaredType& declared : kDeclaredTypes) {
        if (declared.className == className) return declared.type;
    }
    return kPropertyUnknown;
}

}  // namespace qrx::unreal
