// The engine's built-in native functions and operators, by native index, as
// compiled script code calls them.
#pragma once

#include <cstdint>
#include <span>

namespace qrx::unreal {

enum class NativeKind : uint8_t { kFunction = 0, kPrefix = 1, kPostfix = 2, kInfix = 3 };

struct TNativeFunction {
    int32_t index;
    NativeKind kind;
    uint8_t precedence;  // used by infix operators only
    const char* name;
};

std::span<const TNativeFunction> TNativeFunctions();

// The first row with the index, or none.
const TNativeFunction* FindNativeFunction(int32_t index);

}  // namespace qrx::unreal
