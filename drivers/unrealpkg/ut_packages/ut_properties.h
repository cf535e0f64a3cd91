// Property blocks: the tagged values stored after most objects' headers,
// ended by the name "None"; and turning one property into a variant, a value
// text and a type text, including the engine's fixed-layout structs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace qrx::unreal {

class TUTObject;
class TUTPackage;

// Type codes of a tag (and of declared properties, when a struct is walked).
enum TUTPropertyType : int32_t {
    kPropertyNone = 0,
    kPropertyByte = 1,
    kPropertyInt = 2,
    kPropertyBool = 3,
    kPropertyFloat = 4,
    kPropertyObject = 5,
    kPropertyName = 6,
    kPropertyFixedString = 7,
    kPropertyClass = 8,
    kPropertyArray = 9,
    kPropertyStruct = 10,
    kPropertyStr = 13,
    kPropertyMap = 14,
    kPropertyFixedArray = 15,
    kPropertyUnknown = 256,
};

// A byte, a 32-bit integer, a boolean, a double, a text or a list of bytes.
using TUTVariant = std::variant<uint8_t, int32_t, bool, double, std::string, std::vector<uint8_t>>;

// The number a byte, integer, boolean or double variant stands for; 0 for texts and bytes.
int64_t VariantToInteger(const TUTVariant& value);

// One tag as read.
class TUTProperty {
public:
    bool Valid = false;
    TUTPackage* Package = nullptr;
    TUTObject* Owner = nullptr;
    std::string Name;
    int32_t ArrayIndex = -1;
    int32_t Type = kPropertyNone;
    std::vector<uint8_t> Value;  // the raw value
    std::string TypeName;        // struct name, or the unknown-type text
};

// What GetPropertyValue gives.
struct TUTPropertyValue {
    std::string Name;
    int32_t Type = kPropertyNone;
    std::string ValueText;
    std::string TypeText;
    TUTVariant Variant = uint8_t{0};
};

class TUTPropertyList {
public:
    void Clear() { decltype(items_)().swap(items_); }  // gives the memory back too
    int32_t Count() const { return static_cast<int32_t>(items_.size()); }
    TUTProperty* GetProperty(int32_t index);
    TUTProperty& AddProperty();  // references stay valid while items are added
    // "name" or "name[i]", letter case ignored.
    TUTProperty* FindProperty(std::string_view name);
    // The first element of a static array, stored without an index, gets index 0.
    void FixArrayIndexes();
    // The property's variant; the byte 0 (or the default) when there is none.
    TUTVariant GetValue(std::string_view name);
    TUTVariant GetValueOr(std::string_view name, const TUTVariant& fallback);

private:
    std::vector<std::unique_ptr<TUTProperty>> items_;  // made only when a block is read
};

// The whole value (member index -1) or one struct member (0, 1, ...).
TUTPropertyValue GetPropertyValue(const TUTProperty& property, int32_t memberIndex = -1);

// The formatting core, reading the raw value from position on: name and type
// of the value to format, structName for type 10 (a member's declaration
// when a struct is walked). The struct walk calls it once per member.
void FormatPropertyValue(const TUTProperty& property, std::size_t& position, const std::string& name, int32_t type,
                         const std::string& structName, int32_t memberIndex, TUTPropertyValue& out);

// The output of a struct whose declaration is not found.
void SetUnknownStruct(TUTPropertyValue& out);

// Type code of a declared property by its class name ("IntProperty" is 2, ...).
int32_t DeclaredPropertyType(std::string_view className);

}  // namespace qrx::unreal
