#include "ut_script_decoder.h"

#include "ut_errors.h"
#include "ut_packages.h"
#include "ut_script_natives.h"
#include "ut_script_structs.h"
#include "ut_text.h"

namespace ut {

namespace {

// Memory measure of the operands (the opcode byte itself counts 1).
constexpr int64_t kReferenceSize = 4;  // object or name reference, stored as a compact index
constexpr int64_t kWordSize = 2;
constexpr int64_t kByteSize = 1;
constexpr int64_t kDwordSize = 4;
constexpr int64_t kLabelEntrySize = 8;
constexpr int64_t kMemberAccessSize = 3;  // word and byte between object and member
constexpr int64_t kTripleSize = 12;

// Texts are only ever shown, never parsed. Two bytes of code can stand for a
// 255-character name, so on hostile code the texts would outgrow the data
// many times over; each is cut at this length while decoding goes on.
constexpr std::size_t kMaxTextLength = 64 * 1024;

constexpr uint16_t kDefaultCase = 0xFFFF;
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
    kFirstExtendedNative = 0x60,
    kLastExtendedNative = 0x6F,
};

class Decoder {
public:
    explicit Decoder(TUTObjectClassStruct& code)
        : code_(code), package_(code.Package()), state_(code.Script()) {}

    std::string Statement(int limit);
    std::string Parameters(std::string text);

private:
    std::string Token(uint8_t opcode, int limit);
    std::string NativeCall(int32_t index, int limit);
    std::string SuperPrefix(int32_t function);
    std::string LabelTable();
    std::string VersionLabelQuirk();
    std::string Expression(int limit) { return Statement(limit); }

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
    int32_t Reference() {
        Count(kReferenceSize);
        return code_.ReadCompactIndex();
    }
    void Count(int64_t size) { state_.memoryPosition += size; }

    std::string ObjectName(int32_t reference) const { return package_.GetObjectPath(1, reference); }

    TUTObjectClassStruct& code_;
    TUTPackage& package_;
    TUTScriptState& state_;
};

// Keeps the depth right however the token ends.
class DepthGuard {
public:
    explicit DepthGuard(int32_t& depth) : depth_(depth) {
        ++depth_;
        if (depth_ > kMaxScriptDepth) {
            --depth_;
            throw TUTError("Script code nests deeper than " + std::to_string(kMaxScriptDepth) + " levels");
        }
    }
    ~DepthGuard() { --depth_; }
    DepthGuard(const DepthGuard&) = delete;
    DepthGuard& operator=(const DepthGuard&) = delete;

private:
    int32_t& depth_;
};

std::string Decoder::Statement(int limit) {
    code_.CheckRead();
    DepthGuard depth(state_.depth);
    const int64_t start = state_.memoryPosition;
    const uint8_t opcode = code_.ReadByte();
    Count(kByteSize);
    if (opcode == kLetBool && start == 0 && package_.Version() == kVersionLabelPrefixed) {
        return VersionLabelQuirk();
    }
    std::string text = Token(opcode, limit);
    if (text.size() > kMaxTextLength) text.resize(kMaxTextLength);
    return text;
}

std::string Decoder::Parameters(std::string text) {
    for (;;) {
        const std::string argument = Expression(kNoPrecedenceLimit);
        if (argument == ")") {
            if (!text.empty() && text.back() == ',') text.pop_back();
            return text + ")";
        }
        if (text.size() < kMaxTextLength) text += argument + ",";
    }
}

std::string Decoder::Token(uint8_t opcode, int limit) {
    switch (opcode) {
        case kLocalVariable:
        case kInstanceVariable:
        case kNativeParm:
            return ObjectName(Reference());
        case kDefaultVariable:
            return "Default." + ObjectName(Reference());
        case kReturn: {
            if (package_.Version() < kVersionReturnValue) return "return";
            const std::string value = Expression(limit);
            return value.empty() ? "return" : "return " + value;
        }
        case kSwitch: {
            Byte();
            std::string value = Expression(limit);
            if (value.empty() || value.front() != '(') value = "(" + value + ")";
            return "switch " + value + " {";
        }
        case kJump: {
            const uint16_t target = Word();
            state_.jumpTargets.insert(target);
            return "goto JL" + FormatHex(target, 4);
        }
        case kJumpIfNot: {
            const uint16_t target = Word();
            state_.jumpTargets.insert(target);
            const std::string condition = Expression(limit);
            return "if (! " + condition + " ) goto JL" + FormatHex(target, 4);
        }
        case kStop:
            return "stop";
        case kAssert:
            Word();
            return "assert (" + Expression(limit) + ")";
        case kCase: {
            if (Word() == kDefaultCase) return "default:";
            return "case " + Expression(limit) + ":";
        }
        case kNothing:
        case kIteratorPop:
            return {};
        case kLabelTable:
            return LabelTable();
        case kGotoLabel:
            return "goto (" + Expression(limit) + ")";
        case kEatString:
        case kBoolVariable2:
            return Expression(limit);
        case kLet:
        case kLetBool: {
            const std::string target = Expression(limit);
            return target + "=" + Expression(limit);
        }
        case kDynArrayElement:
        case kArrayElement: {
            const std::string index = Expression(limit);
            return Expression(limit) + "[" + index + "]";
        }
        case kNew: {
            std::string text = "new (" + Expression(limit);
            for (int part = 0; part < 3; ++part) {  // name, flags, class
                const std::string value = Expression(limit);
                if (!value.empty()) text += "," + value;
            }
            return text + ")";
        }
        case kClassContext:
        case kContext: {
            const std::string object = Expression(limit);
            Count(kMemberAccessSize);
            code_.ReadWord();
            code_.ReadByte();
            return object + "." + Expression(limit);
        }
        case kMetaCast: {
            const std::string className = ObjectName(Reference());
            return "Class<" + className + ">(" + Expression(limit) + ")";
        }
        case kEndFunctionParms:
            return state_.depth == 1 ? std::string() : Expression(limit);
        case kEndParms:
            return ")";
        case kSelf:
            return "self";
        case kSkip:
            Word();
            return Expression(limit);
        case kVirtualFunction:
            return Parameters(package_.GetName(Reference()) + "(");
        case kFinalFunction: {
            const int32_t function = Reference();
            return Parameters(SuperPrefix(function) + ObjectName(function) + "(");
        }
        case kIntConst:
            return std::to_string(Dword());
        case kFloatConst:
            return FormatFloat(Float());
        case kStringConst: {
            std::string text = code_.ReadNulString();
            Count(static_cast<int64_t>(text.size()) + 1);
            return package_.QuoteString(text);
        }
        case kObjectConst: {
            const int32_t object = Reference();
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
        case kBoolVariable:
            Byte();
            return Expression(limit);
        case kDynamicCast: {
            const std::string className = ObjectName(Reference());
            return className + "(" + Expression(limit) + ")";
        }
        case kIterator: {
            const std::string iterator = Expression(limit);
            Word();
            return "foreach " + iterator + " {";
        }
        case kIteratorNext:
            return "}";
        case kStructCmpEq:
        case kStructCmpNe: {
            Reference();
            const std::string first = Expression(limit);
            const std::string second = Expression(limit);
            return first + (opcode == kStructCmpEq ? "==" : "!=") + second;
        }
        case kUnicodeStringConst: {
            std::u16string text;
            for (;;) {
                const uint16_t c = Word();
                if (c == 0) break;
                text.push_back(static_cast<char16_t>(c));
            }
            return package_.QuoteWideString(text);
        }
        case kStructMember: {
            const int32_t member = Reference();
            return Expression(limit) + "." + ObjectName(member);
        }
        case kGlobalFunction:
            return Parameters("Global." + package_.GetName(Reference()) + "(");
        case kRotatorToVector:
        case kToVector:
            return "vector(" + Expression(limit) + ")";
        case kToName:
            return "name(" + Expression(limit) + ")";
        case kToBoolFirst:
        case kToBoolSecond:
        case kToBoolThird:
        case kToBoolFourth:
        case kToBoolFifth:
            return "bool(" + Expression(limit) + ")";
        case kToByte:
            return "byte(" + Expression(limit) + ")";
        case kToInt:
            return "int(" + Expression(limit) + ")";
        case kToFloat:
            return "float(" + Expression(limit) + ")";
        case kToRotator:
        case kToRotator2:
            return "rotator(" + Expression(limit) + ")";
        default:
            break;
    }
    if (opcode >= kFirstPlainConversion && opcode <= kLastPlainConversion) return Expression(limit);
    if (opcode >= kFirstToString && opcode <= kLastToString) return "string(" + Expression(limit) + ")";
    if (opcode >= kFirstExtendedNative && opcode <= kLastExtendedNative) {
        const int32_t low = Byte();
        return NativeCall((opcode - kFirstExtendedNative) * 256 + low, limit);
    }
    if (opcode >= kFirstNativeIndex) return NativeCall(opcode, limit);
    // 0x03, 0x35, 0x37 and 0x5A to 0x5F mean nothing to the engine.
    throw TUTError("Unknown OpCode 0x" + FormatHex(opcode, 2) + ". Will try to continue.");
}

std::string Decoder::NativeCall(int32_t index, int limit) {
    if (index < kFirstNativeIndex) {
        throw TUTError("Invalid native function index 0x" + FormatHex(static_cast<uint32_t>(index), 2));
    }
    const TNativeFunction* native = FindNativeFunction(index);
    if (native == nullptr) return Parameters("UnknownFunction" + std::to_string(index) + "(");

    const std::string name = native->name;
    const std::string prefix = EqualsIgnoreCase(name, code_.GetObjectName()) ? "Super." : "";
    const bool nested = state_.depth > 1;
    switch (native->kind) {
        case NativeKind::kFunction:
            return Parameters(prefix + name + "(");
        case NativeKind::kPrefix: {
            std::string text = prefix + name + Expression(limit);
            Expression(limit);  // the end of the argument list
            return nested ? " " + text : text;
        }
        case NativeKind::kPostfix: {
            std::string text = Expression(limit) + prefix + name;
            Expression(limit);
            return nested ? text + " " : text;
        }
        case NativeKind::kInfix: {
            const std::string left = Expression(native->precedence);
            const std::string right = Expression(native->precedence);
            Expression(limit);
            std::string text = left + " " + prefix + name + " " + right;
            if (nested && native->precedence > limit) text = "(" + text + ")";
            return text;
        }
    }
    return {};
}

// A call of the final function with the struct's own name is a call of the
// overridden parent version unless it is the struct calling itself.
std::string Decoder::SuperPrefix(int32_t function) {
    const int32_t self = code_.ExportIndex() + 1;
    if (!EqualsIgnoreCase(ObjectName(function), code_.GetObjectName())) return {};
    const std::string calledPath = package_.GetObjectPath(2, function);
    if (calledPath == package_.GetObjectPath(2, self)) return {};
    const std::string calledClass = calledPath.substr(0, calledPath.find('.'));
    const std::string superPath = package_.GetObjectPath(2, code_.GetSuperField());
    const std::string superClass = superPath.substr(0, superPath.find('.'));
    if (EqualsIgnoreCase(calledClass, superClass)) return "Super.";
    return "Super(" + calledClass + ").";
}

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
        if (Byte() == 0) return {};
        Byte();
    }
}

}  // namespace

std::string DecodeStatement(TUTObjectClassStruct& code, int precedenceLimit) {
    return Decoder(code).Statement(precedenceLimit);
}

std::string DecodeParameters(TUTObjectClassStruct& code, std::string text) {
    return Decoder(code).Parameters(std::move(text));
}

}  // namespace ut
