// Decoder of compiled script code. The code's size is stored in the engine's
// memory measure, where every object or name reference counts 4 bytes while
// the file holds a 1 to 5 byte compact index, so the only way to find where
// the code ends in the file is to decode it token by token.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace ut {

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
    std::vector<TUTScriptLabel> labels;
    std::set<uint16_t> jumpTargets;

    void Reset() { *this = TUTScriptState{}; }
};

// Real scripts nest a few dozen levels; anything deeper is damaged input and
// would otherwise exhaust the stack.
constexpr int32_t kMaxScriptDepth = 1000;
constexpr int kNoPrecedenceLimit = 255;

// One token with its operands and sub-expressions, as script source text.
std::string DecodeStatement(TUTObjectClassStruct& code, int precedenceLimit);
// Appends a call's argument list, up to and including its ")".
std::string DecodeParameters(TUTObjectClassStruct& code, std::string text);

}  // namespace ut
