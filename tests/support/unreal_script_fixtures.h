// Data of script object exports (fields, enumerations, declared properties,
// structs, functions, states, classes) for package fixtures.
//
//   unreal::PackageBuilder p(69);
//   const int32_t intProperty = p.ImportClass("Core", "IntProperty");
//   const int32_t x = p.Export(intProperty, "X", unreal::PropertyData(p, {}));
//
// Every export that is not itself a class starts with a property block;
// these builders write an empty one ("None") unless told the export is a class.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "unreal_fixtures.h"

namespace qrx::test::unreal {

struct FieldLinks {
    int32_t super = 0;
    int32_t next = 0;
};

// The empty property block (unless the export is a class) and the field links.
inline Bytes FieldData(PackageBuilder& p, FieldLinks links = {}, bool isClass = false) {
    Bytes d;
    if (!isClass) Properties(p, d).End();
    Compact(d, links.super);
    Compact(d, links.next);
    return d;
}

inline Bytes EnumData(PackageBuilder& p, const std::vector<std::string>& values, FieldLinks links = {}) {
    Bytes d = FieldData(p, links);
    Compact(d, static_cast<int32_t>(values.size()));
    for (const std::string& value : values) Compact(d, p.Name(value));
    return d;
}

struct PropertyFields {
    FieldLinks links;
    uint16_t arrayDimension = 1;
    uint16_t elementSize = 4;
    uint32_t flags = 0;
    std::string category = "None";
    uint16_t replicationOffset = 0;  // written only when flags has 0x20
};

// The fields every declared property has; a subclass's references follow.
inline Bytes PropertyData(PackageBuilder& p, const PropertyFields& f = {}) {
    Bytes d = FieldData(p, f.links);
    d.u16(f.arrayDimension).u16(f.elementSize).u32(f.flags);
    Compact(d, p.Name(f.category));
    if (f.flags & 0x20) d.u16(f.replicationOffset);
    return d;
}

// A declared property followed by its own references (enumeration, class, inner, ...).
inline Bytes PropertyData(PackageBuilder& p, const PropertyFields& f, std::initializer_list<int32_t> references) {
    Bytes d = PropertyData(p, f);
    for (int32_t r : references) Compact(d, r);
    return d;
}

struct StructFields {
    FieldLinks links;
    int32_t firstChild = 0;
    std::vector<uint8_t> code;
    int32_t scriptSize = -1;  // in the memory measure; -1: the code's byte count
};

// Struct fields up to the end of the code; codeStart receives the position
// of the code's first byte in the data.
inline Bytes StructData(PackageBuilder& p, const StructFields& f, bool isClass = false,
                        std::size_t* codeStart = nullptr) {
    Bytes d = FieldData(p, f.links, isClass);
    Compact(d, 0);  // script text
    Compact(d, f.firstChild);
    Compact(d, p.Name("None"));  // friendly name
    d.i32(0).i32(0);             // line, text position
    d.i32(f.scriptSize >= 0 ? f.scriptSize : static_cast<int32_t>(f.code.size()));
    if (codeStart) *codeStart = d.size();
    d.raw(f.code);
    return d;
}

struct FunctionFields {
    uint16_t nativeIndex = 0;
    uint8_t operatorPrecedence = 0;
    uint32_t flags = 0;
    uint16_t replicationOffset = 0;  // written only when flags has 0x40
};

// A function: its struct part, then (with the three values packages before
// version 64 store around the native index) its own fields.
inline Bytes FunctionData(PackageBuilder& p, const StructFields& s, const FunctionFields& f = {},
                          std::size_t* codeStart = nullptr) {
    Bytes d = StructData(p, s, false, codeStart);
    const bool extras = p.version() < 64;
    if (extras) d.u16(0xAAAA);  // parameter size
    d.u16(f.nativeIndex);
    if (extras) d.u8(0xBB);  // parameter count
    d.u8(f.operatorPrecedence);
    if (extras) d.u16(0xCCCC);  // return value offset
    d.u32(f.flags);
    if (f.flags & 0x40) d.u16(f.replicationOffset);
    return d;
}

inline Bytes& StateFields(Bytes& d, uint32_t stateFlags = 0) {
    d.i64(0x11).i64(0x22);  // probe and ignore masks
    d.u16(0xFFFF);          // label table offset
    d.u32(stateFlags);
    return d;
}

inline Bytes StateData(PackageBuilder& p, const StructFields& s, uint32_t stateFlags = 0) {
    Bytes d = StructData(p, s);
    return StateFields(d, stateFlags);
}

struct ClassFields {
    uint32_t classFlags = 0;
    std::vector<int32_t> dependencies;  // classes depended on
    int32_t within = 0;
    std::string configName = "System";
};

// A class (class reference 0, no leading property block); its default
// values are the property block the caller writes after this.
inline Bytes ClassData(PackageBuilder& p, const StructFields& s, const ClassFields& c = {}) {
    Bytes d = StructData(p, s, true);
    StateFields(d);
    const int version = p.version();
    if (version <= 61) d.u32(0xDDDDDDDD);
    d.u32(c.classFlags);
    d.fill(16, 0x5A);  // class GUID
    Compact(d, static_cast<int32_t>(c.dependencies.size()));
    for (int32_t dependency : c.dependencies) {
        Compact(d, dependency);
        d.i32(0).i32(0x1234);  // deep, script text check value
    }
    Compact(d, 0);  // package imports
    if (version >= 62) {
        Compact(d, c.within);
        Compact(d, p.Name(c.configName));
    }
    if (version >= 85) d.u32(0xEEEEEEEE);
    return d;
}

}  // namespace qrx::test::unreal
