/*
 * Turns the compiled script of a struct, function or state into readable source-like text, one
 * statement or one parameter list per call. Statement reads an opcode and Token picks a handler,
 * which calls Statement again for its operands, so the recursion follows the nesting of the code.
 * The byte stream has no index, so handlers must consume operands exactly in stored order, even
 * those they do not show. The script state belongs to the struct and outlives a decoder: it
 * carries the memory position, nesting depth, jump targets and labels from one call to the next.
 */
#include "ut_script_decoder.h"

#include "ut_errors.h"
#include "ut_packages.h"
#include "ut_script_natives.h"
#include "ut_script_structs.h"
#include "ut_text.h"

namespace qrx::unreal {

namespace {

// Memory measure of the operands (the opcode byte itself counts 1).
constexpr int64_t kReferenceSize = 4;  // object or name reference, stored as a compact index
constexpr int64_t kWordSize = 2;
constexpr int64_t kByteSize = 1;
constexpr int64_t kDwordSize = 4;
// A name reference (4) and a 32-bit offset (4).
constexpr int64_t kLabelEntrySize = 8;
constexpr int64_t kMemberAccessSize = 3;  // word and byte between object and member
// Three 4-byte numbers, as in a vector or a rotation.
constexpr int64_t kTripleSize = 12;

// Texts are only ever shown, never parsed. Two bytes of code can stand for a
// 255-character name, so on hostile code the texts would outgrow the data
// many times over; each is cut at this length while decoding goes on.
constexpr std::size_t kMaxTextLength = 64 * 1024;

// A case that carries this word in place of an offset is the default branch, and no expression
// follows it.
constexpr uint16_t kDefaultCase = 0xFFFF;
// From this byte on an opcode is itself the native function index. Smaller indices can still be
// spelled by the extended form, and NativeCall refuses them.
constexpr int32_t kFirstNativeIndex = 0x70;
constexpr int kVersionReturnValue = 62;        // return carries an expression from here on
constexpr int kVersionLabelPrefixed = 61;      // first-byte 0x14 quirk of this version

// Opcodes named for the switch below.
enum Opcode : uint8_t {
    kLocalVariable = 0x00,
    kInstanceVariable = 0x01,
    kDefaultVariable = 0x02,
    kReturn = 0x04,
    kSwitch = 0x05,
    kJump = 0x06,
    kJumpIfNot = 0x07,
    kStop = 0x08,
    kAssert = 0x09,
    kCase = 0x0A,
    kNothing = 0x0B,
    kLabelTable = 0x0C,
    kGotoLabel = 0x0D,
    kEatString = 0x0E,
    kLet = 0x0F,
    kDynArrayElement = 0x10,
    kNew = 0x11,
    kClassContext = 0x12,
    kMetaCast = 0x13,
    kLetBool = 0x14,
    kEndFunctionParms = 0x15,
    kEndParms = 0x16,
    kSelf = 0x17,
    kSkip = 0x18,
    kContext = 0x19,
    kArrayElement = 0x1A,
    kVirtualFunction = 0x1B,
    kFinalFunction = 0x1C,
    kIntConst = 0x1D,
    kFloatConst = 0x1E,
    kStringConst = 0x1F,
    kObjectConst = 0x20,
    kNameConst = 0x21,
    kRotationConst = 0x22,
    kVectorConst = 0x23,
    kByteConst = 0x24,
    kIntZero = 0x25,
    kIntOne = 0x26,
    kTrue = 0x27,
    kFalse = 0x28,
    kNativeParm = 0x29,
    kNoObject = 0x2A,
    kBoolVariable = 0x2B,
    kIntConstByte = 0x2C,
    kBoolVariable2 = 0x2D,
    kDynamicCast = 0x2E,
    kIterator = 0x2F,
    kIteratorPop = 0x30,
    kIteratorNext = 0x31,
    kStructCmpEq = 0x32,
    kStructCmpNe = 0x33,
    kUnicodeStringConst = 0x34,
    kStructMember = 0x36,
    kGlobalFunction = 0x38,
    kRotatorToVector = 0x39,
    // Conversions in this range are shown as their bare operand, with no cast around it.
    kFirstPlainConversion = 0x3A,
    kLastPlainConversion = 0x45,
    kToName = 0x46,
    kToBoolFirst = 0x47,
    kToBoolSecond = 0x48,
    kToByte = 0x49,
    kToInt = 0x4A,
    kToBoolThird = 0x4B,
    kToFloat = 0x4C,
    kToVector = 0x4D,
    kToRotator = 0x4E,
    kToBoolFourth = 0x4F,
    kToRotator2 = 0x50,
    kToBoolFifth = 0x51,
    kFirstToString = 0x52,
    kLastToString = 0x59,
    // The low four bits of these opcodes are the high part of a native index, and the next byte is
    // the low part.
    kFirstExtendedNative = 0x60,
    kLastExtendedNative = 0x6F,
};

// A frame of its own: the handlers below are kept out of the functions they
// are called from, so that a level of nesting costs the stack of the one
// handler on its path, not that of every token's temporaries at once.
#if defined(__GNUC__) || defined(__clang__)
#define UT_OWN_FRAME [[gnu::noinline]]
#else
#define UT_OWN_FRAME
#endif

// Holds references only, so it is cheap to create for a single call and must not outlive the
// struct it reads.
class Decoder {
public:
    explicit Decoder(TUTObjectClassStruct& code)
        : code_(code), package_(code.Package()), state_(code.Script()) {}

    std::string Statement(int limit);
    void AppendParameters(std::string& text);

private:
    std::string Token(uint8_t opcode, int limit);
    // Statements and expressions share one encoding; the second name just marks calls that read an
    // operand.
    std::string Expression(int limit) { return Statement(limit); }

    // Tokens with sub-expressions, each in its own frame.
    UT_OWN_FRAME std::string Wrapped(const char* before, int limit, const char* after);
    UT_OWN_FRAME std::string Return(int limit);
    UT_OWN_FRAME std::string Switch(int limit);
    UT_OWN_FRAME std::string JumpIfNot(int limit);
    UT_OWN_FRAME std::string Case(int limit);
    UT_OWN_FRAME std::string Let(int limit);
    UT_OWN_FRAME std::string ArrayElement(int limit);
    UT_OWN_FRAME std::string New(int limit);
    UT_OWN_FRAME std::string Context(int limit);
    UT_OWN_FRAME std::string ClassCast(bool meta, int limit);
    UT_OWN_FRAME std::string Iterator(int limit);
    UT_OWN_FRAME std::string StructCompare(bool equal, int limit);
    UT_OWN_FRAME std::string StructMember(int limit);
    UT_OWN_FRAME std::string NamedCall(const char* before, int32_t name);
    UT_OWN_FRAME std::string FinalFunction();
    std::string NativeCall(int32_t index, int limit);
    UT_OWN_FRAME std::string UnknownNative(int32_t index);
    UT_OWN_FRAME std::string NativeFunction(const TNativeFunction& native, bool super);
    UT_OWN_FRAME std::string PrefixOperator(const TNativeFunction& native, bool super, int limit);
    UT_OWN_FRAME std::string PostfixOperator(const TNativeFunction& native, bool super, int limit);
    UT_OWN_FRAME std::string InfixOperator(const TNativeFunction& native, bool super, int limit);
    // Tokens without sub-expressions.
    UT_OWN_FRAME std::string Leaf(uint8_t opcode);
    std::string SuperPrefix(int32_t function);
    std::string LabelTable();
    std::string VersionLabelQuirk();

    // Operand readers, each advancing P by its share of the memory measure.
    uint8_t Byte() {
        Count(kByteSize);
        return code_.ReadByte();
    }
    uint16_t Word() {
        Count(kWordSize);
        return code_.ReadWord();
    }
    int32_t Dword() {
        Count(kDwordSize);
        return code_.ReadInt32();
    }
    float Float() {
        Count(kDwordSize);
        return code_.ReadFloat();
    }
    // The index takes a varying number of bytes in the file but always counts 4, because jump
    // offsets are expressed in the memory measure and not in file bytes.
    int32_t Reference() {
        Count(kReferenceSize);
        return code_.ReadCompactIndex();
    }
    // Moves the measure without reading anything. Handlers that read through code_ directly must
    // call this themselves, once for all they read.
    void Count(int64_t size) { state_.memoryPosition += size; }

    std::string ObjectName(int32_t reference) const { return package_.GetObjectPath(1, reference); }

    TUTObjectClassStruct& code_;
    TUTPackage& package_;
    TUTScriptState& state_;
};

// Where the current frame lies; hosts run drivers on stacks that grow down,
// but the distance is taken either way.
std::uintptr_t StackMark() {
#if defined(__GNUC__) || defined(__clang__)
    // The real frame, also under AddressSanitizer, whose fake stacks would
    // move the address of a local elsewhere.
    return reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
#else
    // Volatile keeps the local in memory, so that its address marks the present stack depth.
    volatile char here = 0;
    return reinterpret_cast<std::uintptr_t>(&here);
#endif
}

// Taking the larger minus the smaller avoids unsigned wrap-around: base 1000 and now 400 give 600,
// as do 400 and 1000.
std::size_t StackUsedSince(std::uintptr_t base, std::uintptr_t now) { return base > now ? base - now : now - base; }

// Building the message needs several string temporaries; in a separate frame they do not enlarge
// the frames that recursion repeats.
UT_OWN_FRAME [[noreturn]] void FailTooDeep() {
    throw TUTError("Script code nests too deeply for the decoder's " + std::to_string(kScriptStackBudget / 1024) +
                   " KiB of stack");
}

// Keeps the depth right however the token ends, and refuses a level that
// would take the decoder past its stack budget.
class DepthGuard {
public:
    // The outermost level sets the base that deeper levels are measured from. A refusal throws
    // before the increment, and a constructor that throws gets no destructor call, so the depth
    // stays balanced.
    explicit DepthGuard(TUTScriptState& state) : depth_(state.depth) {
        const std::uintptr_t here = StackMark();
        if (depth_ == 0) {
            state.stackBase = here;
        } else if (StackUsedSince(state.stackBase, here) > kScriptStackBudget) {
            FailTooDeep();
        }
        ++depth_;
    }
    // Also runs while an exception unwinds, so after a bad opcode the next statement starts at
    // depth 0 again.
    ~DepthGuard() { --depth_; }
    DepthGuard(const DepthGuard&) = delete;
    DepthGuard& operator=(const DepthGuard&) = delete;

private:
    int32_t& depth_;
};

// Decodes one token with all its operands. While a handler runs, depth is 1 for the outermost
// token and larger for operands; several handlers use that to choose spacing and brackets. The
// limit is the precedence of the surrounding operator and matters only to infix operators.
std::string Decoder::Statement(int limit) {
    code_.CheckRead();
    DepthGuard depth(state_);
    // Taken before the opcode is counted, so 0 means the first token of the script. Only there can
    // 0x14 open the version 61 prefix; elsewhere it is a bool assignment.
    const int64_t start = state_.memoryPosition;
    const uint8_t opcode = code_.ReadByte();
    Count(kByteSize);
    if (opcode == kLetBool && start == 0 && package_.Version() == kVersionLabelPrefixed) {
        return VersionLabelQuirk();
    }
    std::string text = Token(opcode, limit);
    // The operands are already consumed here, so cutting the text does not disturb the position.
    // Doing it at each level bounds what a parent handler can join together.
    if (text.size() > kMaxTextLength) text.resize(kMaxTextLength);
    return text;
}

// Reads arguments until the end marker, which Leaf returns as ")". After "Foo(" the arguments a
// and b give "Foo(a,b,"; the last comma is then dropped and the result is "Foo(a,b)". An omitted
// argument in the middle is empty and keeps its comma, as in "Foo(a,,b)".
void Decoder::AppendParameters(std::string& text) {
    for (;;) {
        const std::string argument = Expression(kNoPrecedenceLimit);
        if (argument == ")") {
            if (!text.empty() && text.back() == ',') text.pop_back();
            text += ")";
            return;
        }
        // Past the limit the text stops growing, but arguments must still be decoded to reach the
        // end marker.
        if (text.size() < kMaxTextLength) {
            text += argument;
            text += ',';
        }
    }
}

// Dispatch only: every text is built in a handler's frame.
std::string Decoder::Token(uint8_t opcode, int limit) {
    switch (opcode) {
        case kReturn:
            return Return(limit);
        case kSwitch:
            return Switch(limit);
        case kJumpIfNot:
            return JumpIfNot(limit);
        case kAssert:
            // The word is not shown, but it has to be consumed before the condition.
            Word();
            return Wrapped("assert (", limit, ")");
        case kCase:
            return Case(limit);
        case kGotoLabel:
            return Wrapped("goto (", limit, ")");
        case kEatString:
        case kBoolVariable2:
            return Expression(limit);
        case kLet:
        case kLetBool:
            return Let(limit);
        case kDynArrayElement:
        case kArrayElement:
            return ArrayElement(limit);
        case kNew:
            return New(limit);
        case kClassContext:
        case kContext:
            return Context(limit);
        case kMetaCast:
            return ClassCast(true, limit);
        case kEndFunctionParms:
            // At the outermost level this token is an empty statement. Inside another token it is
            // passed over, and the token after it supplies the operand.
            if (state_.depth == 1) return {};
            return Expression(limit);
        case kSkip:
            // The word is dropped; the expression behind it is decoded in full and not skipped.
            Word();
            return Expression(limit);
        case kVirtualFunction:
            return NamedCall("", Reference());
        case kFinalFunction:
            return FinalFunction();
        case kBoolVariable:
            Byte();
            return Expression(limit);
        case kDynamicCast:
            return ClassCast(false, limit);
        case kIterator:
            return Iterator(limit);
        case kStructCmpEq:
        case kStructCmpNe:
            return StructCompare(opcode == kStructCmpEq, limit);
        case kStructMember:
            return StructMember(limit);
        case kGlobalFunction:
            return NamedCall("Global.", Reference());
        case kRotatorToVector:
        case kToVector:
            return Wrapped("vector(", limit, ")");
        case kToName:
            return Wrapped("name(", limit, ")");
        case kToBoolFirst:
        case kToBoolSecond:
        case kToBoolThird:
        case kToBoolFourth:
        case kToBoolFifth:
            return Wrapped("bool(", limit, ")");
        case kToByte:
            return Wrapped("byte(", limit, ")");
        case kToInt:
            return Wrapped("int(", limit, ")");
        case kToFloat:
            return Wrapped("float(", limit, ")");
        case kToRotator:
        case kToRotator2:
            return Wrapped("rotator(", limit, ")");
        default:
            break;
    }
    if (opcode >= kFirstPlainConversion && opcode <= kLastPlainConversion) return Expression(limit);
    if (opcode >= kFirstToString && opcode <= kLastToString) return Wrapped("string(", limit, ")");
    if (opcode >= kFirstExtendedNative && opcode <= kLastExtendedNative) {
        const int32_t low = Byte();
        // For example, 0x61 followed by 0x05 gives 1 * 256 + 5, native index 261.
        return NativeCall((opcode - kFirstExtendedNative) * 256 + low, limit);
    }
    if (opcode >= kFirstNativeIndex) return NativeCall(opcode, limit);
    // Whatever is left has no sub-expressions or is unknown, in which case Leaf throws.
    return Leaf(opcode);
}

std::string Decoder::Wrapped(const char* before, int limit, const char* after) {
    std::string text = before;
    text += Expression(limit);
    text += after;
    return text;
}

std::string Decoder::Return(int limit) {
    // Older packages store no operand here; reading one would swallow the next statement.
    if (package_.Version() < kVersionReturnValue) return "return";
    const std::string value = Expression(limit);
    // An empty operand, such as kNothing gives, leaves a plain "return" without a trailing space.
    return value.empty() ? "return" : "return " + value;
}

std::string Decoder::Switch(int limit) {
    Byte();
    std::string value = Expression(limit);
    // Adds brackets unless the text already opens with one: x becomes "(x)", while "(a + b)" stays
    // as it is.
    if (value.empty() || value.front() != '(') value = "(" + value + ")";
    return "switch " + value + " {";
}

std::string Decoder::JumpIfNot(int limit) {
    const uint16_t target = Word();
    // Collected in the state so that the code which lays out the statements can tell which offsets
    // are jumped to.
    state_.jumpTargets.insert(target);
    const std::string condition = Expression(limit);
    return "if (! " + condition + " ) goto JL" + FormatHex(target, 4);
}

std::string Decoder::Case(int limit) {
    // The word is consumed in both cases, but the default branch has no value to decode.
    if (Word() == kDefaultCase) return "default:";
    return Wrapped("case ", limit, ":");
}

// The left side is stored first. The separate steps fix the reading order, since C++ may evaluate
// the two operands of a single + in either order.
std::string Decoder::Let(int limit) {
    std::string text = Expression(limit);
    text += "=";
    text += Expression(limit);
    return text;
}

std::string Decoder::ArrayElement(int limit) {
    // The index is stored before the array, so it must be read first: 3 and then Items gives
    // "Items[3]".
    const std::string index = Expression(limit);
    return Expression(limit) + "[" + index + "]";
}

std::string Decoder::New(int limit) {
    std::string text = "new (" + Expression(limit);
    // All three parts are consumed even when empty; an empty one just leaves no comma behind. With
    // a first operand a and parts empty, empty, d, the text is "new (a,d)".
    for (int part = 0; part < 3; ++part) {  // name, flags, class
        const std::string value = Expression(limit);
        if (!value.empty()) text += "," + value;
    }
    return text + ")";
}

std::string Decoder::Context(int limit) {
    std::string text = Expression(limit);
    // Counts the word and the byte together. The reads below go straight to code_, because Word()
    // and Byte() would count the same three bytes again.
    Count(kMemberAccessSize);
    code_.ReadWord();
    code_.ReadByte();
    text += ".";
    text += Expression(limit);
    return text;
}

std::string Decoder::ClassCast(bool meta, int limit) {
    // The class reference precedes the operand, so it is resolved in a statement of its own.
    const std::string className = ObjectName(Reference());
    if (meta) return "Class<" + className + ">(" + Expression(limit) + ")";
    return className + "(" + Expression(limit) + ")";
}

std::string Decoder::Iterator(int limit) {
    const std::string iterator = Expression(limit);
    // The word follows the iterator expression and is not shown. The brace opened here is closed
    // by the text of kIteratorNext.
    Word();
    return "foreach " + iterator + " {";
}

std::string Decoder::StructCompare(bool equal, int limit) {
    // The struct's reference is consumed but not shown, since the operands alone make the
    // comparison readable.
    Reference();
    std::string text = Expression(limit);
    text += equal ? "==" : "!=";
    text += Expression(limit);
    return text;
}

std::string Decoder::StructMember(int limit) {
    // The member is stored before the object it belongs to, the reverse of how it is written.
    const int32_t member = Reference();
    return Expression(limit) + "." + ObjectName(member);
}

// Takes an index into the name table, not an object reference; the caller has already read it, so
// the stream stands at the first argument.
std::string Decoder::NamedCall(const char* before, int32_t name) {
    std::string text = before + package_.GetName(name) + "(";
    AppendParameters(text);
    return text;
}

std::string Decoder::FinalFunction() {
    const int32_t function = Reference();
    std::string text = SuperPrefix(function) + ObjectName(function) + "(";
    AppendParameters(text);
    return text;
}

// Handles the tokens that do not recurse. An empty result is meaningful: Return, New and Switch
// test for it.
std::string Decoder::Leaf(uint8_t opcode) {
    switch (opcode) {
        case kLocalVariable:
        case kInstanceVariable:
        case kNativeParm:
            return ObjectName(Reference());
        case kDefaultVariable:
            return "Default." + ObjectName(Reference());
        case kJump: {
            const uint16_t target = Word();
            state_.jumpTargets.insert(target);
            return "goto JL" + FormatHex(target, 4);
        }
        case kStop:
            return "stop";
        case kNothing:
        case kIteratorPop:
            return {};
        case kLabelTable:
            return LabelTable();
        case kEndParms:
            return ")";
        case kSelf:
            return "self";
        case kIntConst:
            return std::to_string(Dword());
        case kFloatConst:
            return FormatFloat(Float());
        case kStringConst: {
            std::string text = code_.ReadNulString();
            // Counted after reading, because the length is known only then; the 1 is the
            // terminator, so "abc" counts 4.
            Count(static_cast<int64_t>(text.size()) + 1);
            return package_.QuoteString(text);
        }
        case kObjectConst: {
            const int32_t object = Reference();
            // Reference 0 means no object and has no class to look up. It takes the same "Class"
            // fallback as a reference whose class name comes back empty.
            std::string className = object == 0 ? std::string() : package_.GetReferenceClassName(object);
            if (className.empty()) className = "Class";
            return className + "'" + ObjectName(object) + "'";
        }
        case kNameConst: {
            std::string text = "'";
            text += package_.GetName(Reference());
            return text + "'";
        }
        case kRotationConst: {
            Count(kTripleSize);
            // Named variables fix the order of the three reads; as operands of one + chain they
            // could be evaluated in another order.
            const int32_t pitch = code_.ReadInt32();
            const int32_t yaw = code_.ReadInt32();
            const int32_t roll = code_.ReadInt32();
            return "rot(" + std::to_string(pitch) + "," + std::to_string(yaw) + "," +
                   std::to_string(roll) + ")";
        }
        case kVectorConst: {
            Count(kTripleSize);
            const float x = code_.ReadFloat();
            const float y = code_.ReadFloat();
            const float z = code_.ReadFloat();
            return "vect(" + FormatFloat(x) + "," + FormatFloat(y) + "," + FormatFloat(z) + ")";
        }
        case kByteConst:
        case kIntConstByte:
            return std::to_string(Byte());
        case kIntZero:
            return "0";
        case kIntOne:
            return "1";
        case kTrue:
            return "True";
        case kFalse:
            return "False";
        case kNoObject:
            return "None";
        case kIteratorNext:
            return "}";
        case kUnicodeStringConst: {
            std::u16string text;
            for (;;) {
                // Word() counts 2 for each unit, the terminator included, so a text of two units
                // adds 6.
                const uint16_t c = Word();
                if (c == 0) break;
                text.push_back(static_cast<char16_t>(c));
            }
            return package_.QuoteWideString(text);
        }
        default:
            break;
    }
    // 0x03, 0x35, 0x37 and 0x5A to 0x5F mean nothing to the engine.
    throw TUTError("Unknown OpCode 0x" + FormatHex(opcode, 2) + ". Will try to continue.");
}

std::string Decoder::NativeCall(int32_t index, int limit) {
    // The extended form can spell an index that belongs to ordinary opcodes: 0x60 followed by 0x10
    // gives 16, which is refused.
    if (index < kFirstNativeIndex) {
        throw TUTError("Invalid native function index 0x" + FormatHex(static_cast<uint32_t>(index), 2));
    }
    const TNativeFunction* native = FindNativeFunction(index);
    if (native == nullptr) return UnknownNative(index);
    // A native with the same name as the code being decoded is shown as a call of the parent's
    // version.
    const bool super = EqualsIgnoreCase(native->name, code_.GetObjectName());
    switch (native->kind) {
        case NativeKind::kFunction:
            return NativeFunction(*native, super);
        case NativeKind::kPrefix:
            return PrefixOperator(*native, super, limit);
        case NativeKind::kPostfix:
            return PostfixOperator(*native, super, limit);
        case NativeKind::kInfix:
            return InfixOperator(*native, super, limit);
    }
    return {};
}

// Without a table entry the call is shown by number. It is assumed to have an ordinary argument
// list, which keeps the stream in step up to the end marker.
std::string Decoder::UnknownNative(int32_t index) {
    std::string text = "UnknownFunction" + std::to_string(index) + "(";
    AppendParameters(text);
    return text;
}

std::string Decoder::NativeFunction(const TNativeFunction& native, bool super) {
    std::string text = super ? "Super." : "";
    text += native.name;
    text += "(";
    AppendParameters(text);
    return text;
}

// Nested, the leading space keeps the operator apart from the text before it, as in " -x". At the
// outermost level it is the first character and is cut off.
std::string Decoder::PrefixOperator(const TNativeFunction& native, bool super, int limit) {
    std::string text = super ? " Super." : " ";
    text += native.name;
    text += Expression(limit);
    Expression(limit);  // the end of the argument list
    if (state_.depth > 1) return text;
    return text.substr(1);
}

std::string Decoder::PostfixOperator(const TNativeFunction& native, bool super, int limit) {
    std::string text = Expression(limit);
    if (super) text += "Super.";
    text += native.name;
    // Consumes the end marker of the argument list; its ")" is not shown.
    Expression(limit);
    if (state_.depth > 1) text += " ";
    return text;
}

// Both operands are decoded with this operator's precedence as their limit. A larger number binds
// more loosely: an operator of 20 inside one of 16 gets brackets, while 16 inside 20 does not. The
// outermost operator never gets them.
std::string Decoder::InfixOperator(const TNativeFunction& native, bool super, int limit) {
    std::string text = Expression(native.precedence);
    text += super ? " Super." : " ";
    text += native.name;
    text += " ";
    text += Expression(native.precedence);
    // The end marker follows the second operand and must be consumed, or the next statement would
    // begin with it.
    Expression(limit);
    if (state_.depth > 1 && native.precedence > limit) text = "(" + text + ")";
    return text;
}

// A call of the final function with the struct's own name is a call of the
// overridden parent version unless it is the struct calling itself.
std::string Decoder::SuperPrefix(int32_t function) {
    // References count exports from 1, while ExportIndex counts from 0.
    const int32_t self = code_.ExportIndex() + 1;
    if (!EqualsIgnoreCase(ObjectName(function), code_.GetObjectName())) return {};
    const std::string calledPath = package_.GetObjectPath(2, function);
    // The same full path means the code calls itself, which needs no prefix.
    if (calledPath == package_.GetObjectPath(2, self)) return {};
    // Takes the part before the first dot, which names the owning class; a path without a dot is
    // kept whole.
    const std::string calledClass = calledPath.substr(0, calledPath.find('.'));
    const std::string superPath = package_.GetObjectPath(2, code_.GetSuperField());
    const std::string superClass = superPath.substr(0, superPath.find('.'));
    // If B.Fire overrides A.Fire, a call of A.Fire gives "Super.", while a call of Base.Fire
    // further up gives "Super(Base).".
    if (EqualsIgnoreCase(calledClass, superClass)) return "Super.";
    return "Super(" + calledClass + ").";
}

// Gathers the labels in the state and returns no text. The entry named "none" ends the table; it
// is a full entry, so its offset is read and counted before the test.
std::string Decoder::LabelTable() {
    for (;;) {
        TUTScriptLabel label;
        Count(kLabelEntrySize);
        label.name = package_.GetName(code_.ReadCompactIndex());
        label.offset = code_.ReadInt32();
        if (EqualsIgnoreCase(label.name, "none")) return {};
        state_.labels.push_back(std::move(label));
    }
}

// Version 61 scripts may begin with a run of byte pairs ended by a 0 byte.
std::string Decoder::VersionLabelQuirk() {
    for (;;) {
        // Only the first byte of a pair can end the run: 5, 0, 3, 9, 0 is two pairs and the end.
        // Byte() keeps the memory measure in step, so later jump offsets still match.
        if (Byte() == 0) return {};
        Byte();
    }
}

}  // namespace

// Reads from wherever the struct's stream stands and leaves it after the statement. On a TUTError
// the stream and the memory position stay where the failure occurred.
std::string DecodeStatement(TUTObjectClassStruct& code, int precedenceLimit) {
    return Decoder(code).Statement(precedenceLimit);
}

// The text passed in is the opening, for example "Foo(", and comes back with the arguments and the
// closing bracket. Each argument is an outermost token here, so operators in it are formatted as
// at depth 1.
std::string DecodeParameters(TUTObjectClassStruct& code, std::string text) {
    Decoder(code).AppendParameters(text);
    return text;
}

}  // namespace qrx::unreal
