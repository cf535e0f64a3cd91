// Turning a property's raw value into a variant, a value text and a type
// text. Reads never go beyond the raw value: what is missing reads as 0.
#include <array>
#include <cstring>
#include <optional>

#include "qrx_bytes.h"
#include "ut_errors.h"
#include "ut_objects.h"
#include "ut_packages.h"
#include "ut_properties.h"
#include "ut_registry.h"
#include "ut_text.h"

namespace qrx::unreal {

namespace {

// Reads the raw value from a position shared by all steps of one formatting.
class RawReader {
public:
    // Both arguments are kept as references, so they must outlive the reader. Every read moves the
    // caller's position, which is how one struct member starts where the previous one ended.
    RawReader(const std::vector<uint8_t>& raw, std::size_t& position) : raw_(raw), position_(position) {}

    uint8_t Byte() { return static_cast<uint8_t>(Take(1)); }
    int32_t Int32() { return static_cast<int32_t>(Take(4)); }
    float Float() {
        const uint32_t bits = Take(4);
        float f;
        // Copying the bits reinterprets them as a float without breaking the aliasing rules.
        std::memcpy(&f, &bits, sizeof f);
        return f;
    }
    std::span<const uint8_t> Rest() {
        // The start is clamped because a subspan beyond the end would be undefined. The result is
        // a view of the raw value, not a copy.
        const std::size_t from = std::min(position_, raw_.size());
        position_ = raw_.size();
        return std::span<const uint8_t>(raw_).subspan(from);
    }
    // The maximum keeps a position that is already past the end from moving back.
    void ToEnd() { position_ = std::max(position_, raw_.size()); }

private:
    // Reads four bytes and masks off those not asked for, so n = 1 keeps 0xFF. The case n = 4 has
    // its own mask because shifting a 32-bit value by 32 is undefined.
    uint32_t Take(std::size_t n) {
        const uint32_t value = static_cast<uint32_t>(qrx::ReadLE<uint32_t>(raw_, position_) &
                                                     (n == 4 ? 0xFFFFFFFFu : (1u << (8 * n)) - 1));
        // The position stops at the end of the raw value: with 6 bytes and position 4, taking 4
        // gives min(8, 6) = 6. A position already past the end stays where it is.
        position_ = std::min(position_ + n, std::max(position_, raw_.size()));
        return value;
    }

    const std::vector<uint8_t>& raw_;
    std::size_t& position_;
};

// Apart from the one-byte kByte and kKnownEnum, each kind takes four bytes. kKnownEnum differs
// from kByte only in its text, which is the enumeration value's name.
enum class MemberKind { kByte, kInt, kFloat, kObject, kKnownEnum };

struct MemberLayout {
    std::string_view name;
    MemberKind kind;
};

// A struct the engine formats from a fixed layout, whatever the package declares.
struct StructLayout {
    std::string_view name;       // lower case
    std::string_view separator;  // between members in the whole-value text
    std::string_view knownEnum;  // enumeration of the kKnownEnum member
    std::vector<MemberLayout> members;
};

// Members must be listed in the order of their bytes in the raw value, because they are read one
// after another with no offsets. A "scale", for example, takes four floats and one byte, 17 bytes
// in all.
const std::array<StructLayout, 9> kStructLayouts = {{
    {"color", ",", "", {{"R", MemberKind::kByte}, {"G", MemberKind::kByte}, {"B", MemberKind::kByte}, {"A", MemberKind::kByte}}},
    {"vector", ",", "", {{"X", MemberKind::kFloat}, {"Y", MemberKind::kFloat}, {"Z", MemberKind::kFloat}}},
    {"rotator", ",", "", {{"Pitch", MemberKind::kInt}, {"Yaw", MemberKind::kInt}, {"Roll", MemberKind::kInt}}},
    {"pointregion", ", ", "",
     {{"Zone", MemberKind::kObject}, {"iLeaf", MemberKind::kInt}, {"ZoneNumber", MemberKind::kInt}}},
    {"scale", ", ", "ESheerAxis",
     {{"X", MemberKind::kFloat},
      {"Y", MemberKind::kFloat},
      {"Z", MemberKind::kFloat},
      {"SheerRate", MemberKind::kFloat},
      {"SheerAxis", MemberKind::kKnownEnum}}},
    {"plane", ", ", "", {{"X", MemberKind::kFloat}, {"Y", MemberKind::kFloat}, {"Z", MemberKind::kFloat}, {"W", MemberKind::kFloat}}},
    {"sphere", ", ", "", {{"X", MemberKind::kFloat}, {"Y", MemberKind::kFloat}, {"Z", MemberKind::kFloat}, {"W", MemberKind::kFloat}}},
    {"adrop", ", ", "EDropType",
     {{"Type", MemberKind::kKnownEnum},
      {"Heat", MemberKind::kByte},
      {"X", MemberKind::kByte},
      {"Y", MemberKind::kByte},
      {"XSpeed", MemberKind::kByte},
      {"YSpeed", MemberKind::kByte},
      {"Age", MemberKind::kByte},
      {"ExpTime", MemberKind::kByte}}},
    {"aspark", ", ", "ESparkType",
     {{"Type", MemberKind::kKnownEnum},
      {"Heat", MemberKind::kByte},
      {"X", MemberKind::kByte},
      {"Y", MemberKind::kByte},
      {"XSpeed", MemberKind::kByte},
      {"YSpeed", MemberKind::kByte},
      {"Age", MemberKind::kByte},
      {"ExpTime", MemberKind::kByte}}},
}};

const StructLayout* FindLayout(const std::string& structName) {
    // The table's names are lower case, so lowering the wanted name makes the match ignore letter
    // case.
    const std::string lower = LowerAscii(structName);
    for (const StructLayout& layout : kStructLayouts) {
        if (layout.name == lower) return &layout;
    }
    return nullptr;
}

// "None", or the class name and the object's dotted path in single quotes.
std::string ObjectText(const TUTPackage* package, int32_t reference) {
    if (reference == 0 || !package) return "None";
    std::string text = package->GetReferenceClassName(reference);
    if (text.empty()) text = "Class";
    text.push_back('\'');
    text.append(package->GetObjectPath(-1, reference));
    text.push_back('\'');
    return text;
}

// Reads one member at the reader's position and moves past it. Type and Variant describe the
// stored number, while the texts may show a name for it.
void FormatMember(const TUTProperty& property, RawReader& reader, const StructLayout& layout,
                  const MemberLayout& member, TUTPropertyValue& out) {
    out.Name = std::string(member.name);
    out.TypeText.clear();
    switch (member.kind) {
        case MemberKind::kByte: {
            const uint8_t v = reader.Byte();
            out.Type = kPropertyByte;
            out.Variant = v;
            out.ValueText = std::to_string(v);
            break;
        }
        case MemberKind::kKnownEnum: {
            const uint8_t v = reader.Byte();
            out.Type = kPropertyByte;
            out.Variant = v;
            // The type stays a byte and the variant keeps the number, so callers can still compute
            // with it; only the two texts carry the name.
            out.TypeText = GetKnownEnumValue(layout.knownEnum, v);
            out.ValueText = out.TypeText;
            break;
        }
        case MemberKind::kInt: {
            const int32_t v = reader.Int32();
            out.Type = kPropertyInt;
            out.Variant = v;
            out.ValueText = std::to_string(v);
            break;
        }
        case MemberKind::kFloat: {
            // Widened to double because the variant has no float alternative.
            const double v = reader.Float();
            out.Type = kPropertyFloat;
            out.Variant = v;
            out.ValueText = FormatFloat(v);
            break;
        }
        case MemberKind::kObject: {
            const int32_t v = reader.Int32();
            out.Type = kPropertyObject;
            out.Variant = v;
            out.TypeText = ObjectText(property.Package, v);
            out.ValueText = out.TypeText;
            break;
        }
    }
}

// Every member is read even when a single one is wanted, since its position depends on those
// before it. This also leaves the position behind the whole struct, ready for whatever follows it.
void FormatFixedStruct(const TUTProperty& property, RawReader& reader, const StructLayout& layout,
                       int32_t memberIndex, TUTPropertyValue& out) {
    std::string whole = "(";
    for (std::size_t i = 0; i < layout.members.size(); ++i) {
        TUTPropertyValue member;
        FormatMember(property, reader, layout, layout.members[i], member);
        // The wanted member replaces the whole output, name and type included: index 1 of a
        // rotator gives an int named "Yaw". An index past the last member leaves the output as the
        // caller prepared it.
        if (memberIndex >= 0 && static_cast<std::size_t>(memberIndex) == i) out = member;
        if (i > 0) whole.append(layout.separator);
        whole.append(member.Name).append("=").append(member.ValueText);
    }
    whole += ")";
    // The joined text, such as "(Pitch=0,Yaw=16384,Roll=0)", becomes both value text and variant,
    // while name and type remain those of the struct property.
    if (memberIndex == -1) {
        out.ValueText = whole;
        out.Variant = whole;
    }
}

}  // namespace

void SetUnknownStruct(TUTPropertyValue& out) {
    out.Name = std::string("unknown");
    out.Type = kPropertyUnknown;
    out.Variant = uint8_t{0};
    out.ValueText = std::string("0");
}

// Formats one value from the shared position on and moves it past the bytes it reads. Name, type
// and struct name are passed separately from the property because, in a struct walk, they describe
// a member while the raw bytes and owner still come from the enclosing property.
void FormatPropertyValue(const TUTProperty& property, std::size_t& position, const std::string& name, int32_t type,
                         const std::string& structName, int32_t memberIndex, TUTPropertyValue& out) {
    // Clears whatever an earlier call left, so cases that set no text give an empty one even when
    // the caller reuses the output.
    out = TUTPropertyValue{};
    out.Name = name;
    out.Type = type;
    RawReader reader(property.Value, position);
    switch (type) {
        case kPropertyNone:
            break;
        case kPropertyByte: {
            const uint8_t v = reader.Byte();
            out.Variant = v;
            std::optional<std::string> valueName;
            // The hook may be unset and the owner is dereferenced for the call, so both are tested
            // first. Without a name from it the value text is the plain number and the type text
            // stays empty.
            if (Lookup().ResolveEnumValue && property.Owner) {
                valueName = Lookup().ResolveEnumValue(name, v, *property.Owner);
            }
            if (valueName) {
                out.ValueText = *valueName;
                out.TypeText = *valueName;
            } else {
                out.ValueText = std::to_string(v);
            }
            break;
        }
        case kPropertyInt: {
            const int32_t v = reader.Int32();
            out.Variant = v;
            out.ValueText = std::to_string(v);
            break;
        }
        case kPropertyBool: {
            // Only the first byte decides. ReadProperty stores a bool low byte first, so that byte
            // holds its 0 or 1.
            const bool v = reader.Byte() != 0;
            out.Variant = v;
            out.ValueText = v ? "True" : "False";
            break;
        }
        case kPropertyFloat: {
            const double v = reader.Float();
            out.Variant = v;
            out.ValueText = FormatFloat(v);
            break;
        }
        case kPropertyObject: {
            const int32_t v = reader.Int32();
            out.Variant = v;
            out.TypeText = ObjectText(property.Package, v);
            out.ValueText = out.TypeText;
            break;
        }
        case kPropertyName: {
            const int32_t v = reader.Int32();
            // A name index outside the table throws here, as does a property without a package,
            // because there would be no text to give. An object reference in the same position
            // gives "None" when the package is missing.
            if (!property.Package || !property.Package->HasName(v)) throw TUTListIndexError(v);
            out.Variant = v;
            out.TypeText = property.Package->GetName(v);
            out.ValueText = out.TypeText;
            break;
        }
        case kPropertyFixedString:
        case kPropertyStr: {
            // Takes all the bytes left, since the raw value holds no length for the text. Only
            // zeros at the end are dropped: 41 42 00 00 gives "AB", while a zero between other
            // characters stays.
            const std::span<const uint8_t> rest = reader.Rest();
            std::size_t length = rest.size();
            while (length > 0 && rest[length - 1] == 0) --length;
            std::string text(rest.begin(), rest.begin() + static_cast<std::ptrdiff_t>(length));
            // The quoted form must be made before the text is moved into the variant, which keeps
            // the unquoted one.
            out.ValueText = property.Package ? property.Package->QuoteString(text) : "\"" + text + "\"";
            out.Variant = std::move(text);
            break;
        }
        case kPropertyArray:
        case kPropertyUnknown:
            // The raw bytes travel in a string variant, which may contain zeros, and the value
            // text stays empty.
            out.Variant = std::string(property.Value.begin(), property.Value.end());
            reader.ToEnd();
            break;
        case kPropertyStruct:
            // A fixed layout takes precedence over the package's own declaration. Other structs go
            // to the walk hook, which gets the position itself, so its reads continue from the
            // same place.
            if (const StructLayout* layout = FindLayout(structName)) {
                FormatFixedStruct(property, reader, *layout, memberIndex, out);
            } else if (Lookup().WalkStruct) {
                Lookup().WalkStruct(property, position, structName, memberIndex, out);
            } else {
                SetUnknownStruct(out);
            }
            break;
        default:
            // Types without a reader here give their raw bytes as a list, with both texts empty.
            out.Variant = property.Value;
            break;
    }
}

TUTPropertyValue GetPropertyValue(const TUTProperty& property, int32_t memberIndex) {
    TUTPropertyValue out;
    // A property that was never filled, or that only met the closing tag, gives the text "0"
    // rather than the byte 0, with type kPropertyNone and no name. VariantToInteger turns both
    // into 0.
    if (!property.Valid) {
        out.ValueText = std::string("0");
        out.Variant = std::string("0");
        return out;
    }
    // Each call starts again at the first byte, so the members of a struct can be asked for in any
    // order.
    std::size_t position = 0;
    FormatPropertyValue(property, position, property.Name, property.Type, property.TypeName, memberIndex, out);
    return out;
}

}  // namespace qrx::unreal
