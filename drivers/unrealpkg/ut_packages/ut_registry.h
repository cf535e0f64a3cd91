// The class registry (Unreal class name -> object class), the enumerations
// whose value names are known without reading any package, and the lookups
// the property formatter uses for structs and enumerations it cannot format
// from fixed layouts. All three are tables in ut_registry.cpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qrx::unreal {

class TUTObject;
class TUTPackage;
class TUTProperty;
struct TUTPropertyValue;

using TUTObjectFactory = std::unique_ptr<TUTObject> (*)(TUTPackage& package, int32_t exportIndex);

template <typename T>
std::unique_ptr<TUTObject> MakeObject(TUTPackage& package, int32_t exportIndex) {
    return std::make_unique<T>(package, exportIndex);
}

struct TUTClassRegistry {
    std::string Name;  // lower case
    TUTObjectFactory ObjectClass;
};

// Replaces the object class of a registered name, or appends the name.
void RegisterObjectClass(std::string_view name, TUTObjectFactory objectClass);
// The object class of a name, letter case ignored; plain TUTObject when none.
TUTObjectFactory GetObjectClass(std::string_view name);

struct TKnownEnumValues {
    std::string_view Name;
    std::vector<std::string_view> Values;  // value 0 first
};

// Value name of a known enumeration (name compared without case), empty when unknown.
std::string GetKnownEnumValue(std::string_view enumName, int64_t value);

// Struct walk and enumeration resolution over script declarations. A null
// entry means "not found": the struct formats as unknown, the byte as a number.
struct TUTLookup {
    // Formats property's struct value structName from position (memberIndex
    // -1: the whole value), setting out as a fixed layout would.
    void (*WalkStruct)(const TUTProperty& property, std::size_t& position, const std::string& structName,
                       int32_t memberIndex, TUTPropertyValue& out) = nullptr;
    // Value name of byte value of the property called name of owner, if any.
    std::optional<std::string> (*ResolveEnumValue)(const std::string& name, int32_t value, TUTObject& owner) = nullptr;
};

const TUTLookup& Lookup();

}  // namespace qrx::unreal
