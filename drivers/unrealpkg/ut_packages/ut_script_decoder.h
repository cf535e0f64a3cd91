// Decoder of compiled script code. The code's size is stored in the engine's
// memory measure, where every object or name reference counts 4 bytes while
// the file holds a 1 to 5 byte compact index, so the only way to find where
// the code ends in the file is to decode it token by token.
#pragma once

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace qrx::unreal {

class TUTObjectClassStruct;

struct TUTScriptLabel {
    std::string name;
    int32_t offset = 0;
};

// Decoder state kept by the struct whose code is decoded.
struct TUTScriptState {
    int32_t scriptSize = 0;       // S, in the memory measure
    int64_t memoryPosition = 0;   // P, in the memory measure
    int32_t depth = 0;            // nesting of DecodeStatement, 0 between statements
    std::uintptr_t stackBase = 0; // frame address of the outermost DecodeStatement
    std::vector<TUTScriptLabel> labels;
    std::set<uint16_t> jumpTargets;

    void Reset() { *this = TUTScriptState{}; }
};

// The decoder recurses once per nesting level of the code. Real scripts nest
// a few dozen levels; damaged code can nest as deep as it has bytes. A level
// count would be a guess (frames differ by compiler, options and sanitizer),
// so the decoder bounds the stack it has used since the outermost statement
// instead: well inside the smallest stacks hosts give their threads (256 KiB
// and less), with room for the callers and for unwinding the failure.
constexpr std::size_t kScriptStackBudget = 64 * 1024;
constexpr int kNoPrecedenceLimit = 255;

// One token with its operands and sub-expressions, as script source text.
std::string DecodeStatement(TUTObjectClassStruct& code, int precedenceLimit);
// Appends a call's argument list, up to and including its ")".
std::string DecodeParameters(TUTObjectClassStruct& code, std::string text);

}  // namespace qrx::unreal
