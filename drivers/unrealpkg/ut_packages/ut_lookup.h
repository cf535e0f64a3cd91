// Declarations the property formatter needs but a property block does not
// carry: the members of a struct that has no fixed layout, and the value
// names of a byte property's enumeration. Both may be found in sibling
// package files of the same folder.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace qrx::unreal {

class TUTObject;
class TUTPackage;
class TUTProperty;
struct TUTPropertyValue;

// Formats property's struct value structName member by member from its
// declaration, from position on (memberIndex -1: the whole value).
void WalkStruct(const TUTProperty& property, std::size_t& position, const std::string& structName,
                int32_t memberIndex, TUTPropertyValue& out);

// The name of byte value of the property called name of owner, if one is found.
std::optional<std::string> ResolveEnumValue(const std::string& name, int32_t value, TUTObject& owner);

// The file of package packageName beside package's own file, or empty when
// there is none. Only a plain file name is looked up: a stored name with a
// folder in it, "..", or an absolute path counts as not found.
std::string SiblingPackageFile(const TUTPackage& package, const std::string& packageName);

// The sibling package opened, or none when its file is missing or cannot be read.
std::unique_ptr<TUTPackage> OpenSiblingPackage(const TUTPackage& package, const std::string& packageName);

// Splits a dotted path at its first "." (the package name and the rest).
std::pair<std::string, std::string> SplitAtFirstDot(const std::string& path);

}  // namespace qrx::unreal
