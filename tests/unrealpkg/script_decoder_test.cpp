// The script code decoder: statement texts, the memory measure, precedence
// and parentheses, native calls, the super prefix and the failures.
#include <gtest/gtest.h>

#include "small_stack.h"
#include "temp_dir.h"
#include "unreal_script_fixtures.h"
#include "ut_errors.h"
#include "ut_packages.h"
#include "ut_script_natives.h"
#include "ut_script_structs.h"

namespace {

using namespace qrx::test;
using namespace qrx::test::unreal;

// A package holding one struct whose data ends with the given code, read and
// positioned at the code's first byte.
class CodeHolder {
public:
    // Name indexes the cases below rely on.
    static constexpr int32_t kNone = 0, kBegin = 1, kTick = 2, kFar = 70;
    // Export references: 1 the struct itself, 5 an int property named Count.
    static constexpr int32_t kCount = 5;
    // Import reference of an object Wood of class Texture.
    static constexpr int32_t kWood = -6;

    // The order of the calls fixes the numbers in the constants above. Names go in first, so that
    // Begin, Tick and Far land on 1, 2 and 70 before the imports can add names of their own. A new
    // name, import or export has to go behind the existing ones, or the byte sequences in the
    // tests will point at something else.
    CodeHolder(const std::vector<uint8_t>& code, uint16_t version, const std::string& structName = "Tester")
        : builder_(version) {
        PackageBuilder& b = builder_;
        b.Name("None");
        b.Name("Begin");
        b.Name("Tick");
        // Pads the table up to index 69, so that Far gets 70, the first round number here that no
        // longer fits the 6 bits of a compact index's first byte.
        for (int i = 3; i < kFar; ++i) b.Name("Filler" + std::to_string(i));
        b.Name("Far");
        // Imports count down from -1: Core, Struct, IntProperty, Engine, Texture and then Wood at
        // -6. In compact form -6 is the byte 0x86, sign bit plus 6.
        const int32_t structClass = b.ImportClass("Core", "Struct");
        const int32_t intProperty = b.ImportClass("Core", "IntProperty");
        const int32_t texture = b.ImportClass("Engine", "Texture");
        b.Import("Engine", "Texture", texture + 1, "Wood");  // outer: the Engine package import
        StructFields fields;
        fields.code = code;
        // The struct is export 1. codeStart_ receives the position of the code's first byte, which
        // First seeks to.
        b.Export(structClass, structName, StructData(b, fields, false, &codeStart_));
        // These become exports 2 to 5, which makes Count 5.
        for (const char* name : {"A", "B", "C", "Count"}) b.Export(intProperty, name, PropertyData(b));
        Open();
    }

    // Needs no null check, unlike Block's destructor: if Open throws, the constructor has not
    // finished and this does not run.
    ~CodeHolder() { code_->ReleaseObject(); }

    qrx::unreal::TUTObjectClassStruct& Code() { return *code_; }
    qrx::unreal::TUTPackage& Package() { return *package_; }

    // Decodes the first statement; P from 0.
    std::string First() {
        // Both positions are reset together, so First can be called again on the same holder and
        // the measure starts from 0 each time.
        code_->Seek(static_cast<int64_t>(codeStart_));
        code_->Script().memoryPosition = 0;
        return qrx::unreal::DecodeStatement(*code_, qrx::unreal::kNoPrecedenceLimit);
    }
    // Valid after First. It counts the size of the code in memory, where a name or object
    // reference takes 4 bytes however short its compact form in the file is.
    int64_t MemoryPosition() { return code_->Script().memoryPosition; }

private:
    void Open() {
        const std::string path = dir_ / "code.u";
        WriteFile(path, builder_.Build());
        package_ = std::make_unique<qrx::unreal::TUTPackage>(path);
        // The cast to a reference throws std::bad_cast if the export was not loaded as a struct,
        // so code_ cannot end up null.
        code_ = &dynamic_cast<qrx::unreal::TUTObjectClassStruct&>(package_->GetExport(0)->GetObject());
        code_->ReadObject(true);
    }

    TempDir dir_;
    PackageBuilder builder_;
    std::size_t codeStart_ = 0;
    std::unique_ptr<qrx::unreal::TUTPackage> package_;
    qrx::unreal::TUTObjectClassStruct* code_ = nullptr;
};

// Integer constant: opcode 0x1D and a 32-bit value, 5 bytes both in the file and in the measure.
std::vector<uint8_t> Int(int32_t v) {
    ByteWriter w;
    w.u8(0x1D).i32(v);
    return w.bytes();
}

std::vector<uint8_t> Join(std::initializer_list<std::vector<uint8_t>> parts) {
    std::vector<uint8_t> out;
    for (const auto& part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
}

struct Case {
    const char* what;
    std::vector<uint8_t> code;
    std::string text;
    int64_t memory;  // P after the statement
    uint16_t version = 62;
};

TEST(ScriptDecoder, StatementTexts) {
    // 0x92 is native function 146, the + operator; its operands follow and 0x16 closes the list.
    // The measure is 1 + 5 + 5 + 1 = 12.
    const std::vector<uint8_t> onePlusTwo = Join({{0x92}, Int(1), Int(2), {0x16}});
    ByteWriter vect;
    vect.u8(0x23).f32(1.5f).f32(-2.0f).f32(0.0f);
    // A variable such as Count is opcode 0x00 and a reference: two bytes here, 5 in the measure.
    // Opcodes from 0x60 take a second byte for higher native numbers: 0x61 0x00 is (0x61 - 0x60) *
    // 256 + 0 = 256, Sleep. Jump targets and skip sizes are 16-bit with the low byte first, so
    // 0x2A 0x00 prints as 002A.
    const Case cases[] = {
        {"return, nothing after it", {0x04, 0x0B}, "return", 2},
        {"return before version 62 reads no expression", {0x04, 0x0B}, "return", 1, 61},
        {"return with a value", Join({{0x04}, Int(5)}), "return 5", 6},
        // Opcode 1 + reference 4 + opcode 1 + value 4 + opcode 1.
        {"assignment", {0x0F, 0x00, 0x05, 0x1D, 0x07, 0x00, 0x00, 0x00}, "Count=7", 11},
        {"infix at the top", onePlusTwo, "1 + 2", 12},
        {"equal precedence nests without parentheses", Join({{0x92}, onePlusTwo, Int(3), {0x16}}), "1 + 2 + 3", 19},
        {"infix in an argument list", Join({{0xE7}, onePlusTwo, {0x16}}), "Log(1 + 2)", 14},
        {"weaker infix under a stronger one", Join({{0x90}, onePlusTwo, Int(3), {0x16}}), "(1 + 2) * 3", 19},
        {"stronger infix under a weaker one", Join({{0x92, 0x90}, Int(1), Int(2), {0x16}, Int(3), {0x16}}),
         "1 * 2 + 3", 19},
        {"extended native with a float", {0x61, 0x00, 0x1E, 0x00, 0x00, 0x80, 0x3F, 0x16}, "Sleep(1.00)", 8},
        {"native missing from the table", Join({{0xE4}, Int(1), Int(2), {0x16}}), "UnknownFunction228(1,2)", 12},
        {"prefix operator at the top", {0x81, 0x27, 0x16}, "!True", 3},
        {"prefix operator nested", {0xE7, 0x81, 0x27, 0x16, 0x16}, "Log( !True)", 5},
        {"postfix operator", {0x8B, 0x00, 0x05, 0x16}, "Count++", 7},
        {"postfix operator nested", {0xE7, 0x8B, 0x00, 0x05, 0x16, 0x16}, "Log(Count++ )", 9},
        // Two entries of a name and a 32-bit offset, 8 each in the measure.
        {"label table", {0x0C, 0x01, 0, 0, 0, 0, 0x00, 0xFF, 0xFF, 0xFF, 0xFF}, "", 17},
        {"jump", {0x06, 0x10, 0x00}, "goto JL0010", 3},
        {"jump if not", {0x07, 0x2A, 0x00, 0x27}, "if (! True ) goto JL002A", 4},
        {"switch", {0x05, 0x04, 0x00, 0x05}, "switch (Count) {", 7},
        {"case", Join({{0x0A, 0x05, 0x00}, Int(1)}), "case 1:", 8},
        {"default case", {0x0A, 0xFF, 0xFF}, "default:", 3},
        {"assert", {0x09, 0x10, 0x00, 0x27}, "assert (True)", 4},
        {"goto label", {0x0D, 0x21, 0x01}, "goto ('Begin')", 6},
        {"string constant", {0x1F, 'h', 'i', 0x00}, "\"hi\"", 4},
        {"wide string constant", {0x34, 'h', 0, 'i', 0, 0, 0}, "\"hi\"", 7},
        {"object constant", {0x20, 0x86}, "Texture'Wood'", 5},
        {"object constant of an export", {0x20, 0x05}, "IntProperty'Count'", 5},
        {"object constant none", {0x20, 0x00}, "Class''", 5},
        {"name constant", {0x21, 0x02}, "'Tick'", 5},
        // Name 70 takes two bytes in the file and 4 in the measure.
        {"two-byte name index", {0x21, 0x46, 0x01}, "'Far'", 5},
        {"rotation constant", {0x22, 1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0}, "rot(1,2,3)", 13},
        {"vector constant", vect.bytes(), "vect(1.50,-2.00,0.00)", 13},
        {"byte constant", {0x24, 0x07}, "7", 2},
        {"small int constant", {0x2C, 0xFF}, "255", 2},
        {"literals", {0x25}, "0", 1},
        {"self", {0x17}, "self", 1},
        {"none", {0x2A}, "None", 1},
        {"stop", {0x08}, "stop", 1},
        {"iterator end", {0x31}, "}", 1},
        {"nothing", {0x0B}, "", 1},
        {"end of function parameters at the top", {0x15}, "", 1},
        {"default variable", {0x02, 0x05}, "Default.Count", 5},
        {"context", {0x19, 0x17, 0x02, 0x00, 0x01, 0x00, 0x05}, "self.Count", 10},
        {"class context", {0x12, 0x17, 0x02, 0x00, 0x01, 0x00, 0x05}, "self.Count", 10},
        {"array element", Join({{0x10}, Int(2), {0x00, 0x05}}), "Count[2]", 11},
        {"new without optional parts", {0x11, 0x17, 0x0B, 0x0B, 0x0B}, "new (self)", 5},
        {"new with a class", {0x11, 0x2A, 0x0B, 0x0B, 0x00, 0x05}, "new (None,Count)", 9},
        {"virtual function", Join({{0x1B, 0x02}, Int(1), {0x16}}), "Tick(1)", 11},
        {"global function", {0x38, 0x02, 0x16}, "Global.Tick()", 6},
        {"final function of another name", {0x1C, 0x05, 0x16}, "Count()", 6},
        {"meta cast", {0x13, 0x86, 0x17}, "Class<Wood>(self)", 6},
        {"dynamic cast", {0x2E, 0x05, 0x17}, "Count(self)", 6},
        {"struct comparison", {0x32, 0x05, 0x17, 0x2A}, "self==None", 7},
        {"struct member", {0x36, 0x05, 0x17}, "self.Count", 6},
        {"iterator", {0x2F, 0x17, 0x05, 0x00}, "foreach self {", 4},
        {"conversion", {0x4A, 0x24, 0x07}, "int(7)", 3},
        {"conversion to string", {0x53, 0x26}, "string(1)", 2},
        {"plain conversion", {0x3A, 0x26}, "1", 2},
        {"skip", {0x18, 0x03, 0x00, 0x27}, "True", 4},
        {"bool variable", {0x2B, 0x00, 0x27}, "True", 3},
        // Version 61 code may start with byte pairs ended by a 0 byte.
        {"version 61 leading run", {0x14, 0x03, 0x04, 0x05, 0x06, 0x00}, "", 6, 61},
        {"bool assignment", {0x14, 0x00, 0x05, 0x27}, "Count=True", 7},
    };
    for (const Case& c : cases) {
        // Code and version are built into the package file, so each row needs its own holder.
        CodeHolder holder(c.code, c.version);
        EXPECT_EQ(holder.First(), c.text) << c.what;
        // Checked apart from the text, since jump targets are given in this measure and a wrong
        // count would not show in the statement itself.
        EXPECT_EQ(holder.MemoryPosition(), c.memory) << c.what;
        // The decoder's nesting counter must return to 0, or later statements would start with
        // part of their allowance used up.
        EXPECT_EQ(holder.Code().Script().depth, 0) << c.what;
    }
}

TEST(ScriptDecoder, LabelsAndJumpTargetsAreNoted) {
    // One entry, name 1 with offset 0x20, then the entry with name None that ends the table and is
    // not noted as a label.
    CodeHolder labels({0x0C, 0x01, 0x20, 0, 0, 0, 0x00, 0xFF, 0xFF, 0xFF, 0xFF}, 62);
    labels.First();
    ASSERT_EQ(labels.Code().Script().labels.size(), 1u);
    EXPECT_EQ(labels.Code().Script().labels[0].name, "Begin");
    EXPECT_EQ(labels.Code().Script().labels[0].offset, 0x20);

    CodeHolder jump({0x06, 0x10, 0x00}, 62);
    jump.First();
    // The bytes 0x10 0x00 are the offset 0x0010. Being a set, the targets hold an offset once even
    // if several jumps go there.
    EXPECT_EQ(jump.Code().Script().jumpTargets, (std::set<uint16_t>{0x10}));
}

TEST(ScriptDecoder, Failures) {
    struct Failure {
        std::vector<uint8_t> code;
        std::string message;
    };
    std::vector<Failure> failures;
    const std::pair<uint8_t, const char*> unknown[] = {{0x03, "03"}, {0x35, "35"}, {0x37, "37"},
                                                       {0x5A, "5A"}, {0x5B, "5B"}, {0x5F, "5F"}};
    for (const auto& [opcode, hex] : unknown) {
        // Despite its wording, the message arrives as an exception; the decoder itself does not go
        // on after it.
        failures.push_back({{opcode}, std::string("Unknown OpCode 0x") + hex + ". Will try to continue."});
    }
    // (0x60 - 0x60) * 256 + 5 gives 5, which is not accepted as a native function number in the
    // two-byte form.
    failures.push_back({{0x60, 0x05}, "Invalid native function index 0x05"});
    // The opcode wants four value bytes and only one is left in the object's data.
    failures.push_back({{0x1D, 0x01}, "Stream read error"});  // code cut short
    failures.push_back({{0xE7, 0x27}, "Stream read error"});  // argument list never closed
    for (const Failure& f : failures) {
        CodeHolder holder(f.code, 62);
        try {
            holder.First();
            ADD_FAILURE() << f.message;
        } catch (const qrx::unreal::TUTError& e) {
            EXPECT_EQ(std::string(e.what()), f.message);
        }
        // The counter must also be back at 0 when an exception leaves the decoder from inside
        // nested calls.
        EXPECT_EQ(holder.Code().Script().depth, 0) << f.message;
    }
}

// Code nested n levels deep in three ways the decoder recurses: through a
// conversion, through a call's argument list and through an infix operator's
// right operand. Each ends in True.
struct Nesting {
    const char* what;
    // Makes the bytes for the given number of levels; text below makes what they must decode to,
    // so the two have to be changed together. Both are plain function pointers, so the lambdas in
    // the table cannot capture anything.
    std::vector<uint8_t> (*code)(int levels);
    std::string (*text)(int levels);
};

std::string Repeat(const std::string& part, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += part;
    return out;
}

// For two levels the code is 47 47 27, E7 E7 27 16 16 and 92 27 92 27 27 16 16. The texts are
// bool(bool(True)), Log(Log(True)) and True + True + True, the last without parentheses because
// the operators have equal precedence.
const Nesting kNestings[] = {
    {"bool(bool(...))",
     [](int n) {
         std::vector<uint8_t> code(static_cast<std::size_t>(n), 0x47);
         code.push_back(0x27);
         return code;
     },
     [](int n) { return Repeat("bool(", n) + "True" + Repeat(")", n); }},
    {"Log(Log(...))",
     [](int n) {
         std::vector<uint8_t> code(static_cast<std::size_t>(n), 0xE7);
         code.push_back(0x27);
         code.insert(code.end(), static_cast<std::size_t>(n), 0x16);
         return code;
     },
     [](int n) { return Repeat("Log(", n) + "True" + Repeat(")", n); }},
    {"True + (True + ...)",
     [](int n) {
         std::vector<uint8_t> code;
         for (int i = 0; i < n; ++i) code.insert(code.end(), {0x92, 0x27});
         code.push_back(0x27);
         code.insert(code.end(), static_cast<std::size_t>(n), 0x16);
         return code;
     },
     [](int n) { return Repeat("True + ", n) + "True"; }},
};

// Four times the 64 KiB named in the message below, so the decoder's own limit should be reached
// well before the thread runs out of stack.
constexpr std::size_t kSmallStack = 256 * 1024;
const std::string kTooDeep = "Script code nests too deeply for the decoder's 64 KiB of stack";

// Decodes the first statement of code on a thread with a small stack: its
// text, or the failure's message after "!".
std::string DecodeOnSmallStack(const std::vector<uint8_t>& code) {
    // The package is built and read on the calling thread; only the decoding runs on the small
    // stack.
    CodeHolder holder(code, 62);
    std::string result;
    const bool ran = RunOnStack(kSmallStack, [&] {
        // The exception is caught inside the callback and turned into text, so it does not have to
        // pass through RunOnStack.
        try {
            result = holder.First();
        } catch (const qrx::unreal::TUTError& e) {
            result = std::string("!") + e.what();
        }
    });
    EXPECT_TRUE(ran);
    EXPECT_EQ(holder.Code().Script().depth, 0);
    return result;
}

TEST(ScriptDecoder, NestingIsBoundedByStackOnASmallThread) {
    for (const Nesting& nesting : kNestings) {
        SCOPED_TRACE(nesting.what);
        // The deepest nesting the budget allows, found by halving: the stack
        // a level takes depends on the build.
        int decodes = 1, fails = 100000;
        // Sets up the search: one level must decode and 100000 must fail. From here on decodes
        // holds a depth that works and fails one that does not.
        ASSERT_EQ(DecodeOnSmallStack(nesting.code(decodes)), nesting.text(decodes));
        ASSERT_EQ(DecodeOnSmallStack(nesting.code(fails)), "!" + kTooDeep);
        // Ends when the two are neighbours, after about 17 rounds. The first middle is 1 + 99999 /
        // 2 = 50000.
        while (fails - decodes > 1) {
            const int middle = decodes + (fails - decodes) / 2;
            const std::string result = DecodeOnSmallStack(nesting.code(middle));
            // The mark is unambiguous only because none of the nesting texts starts with an
            // exclamation mark. Code with the prefix operator !, as in !True, would be mistaken
            // for a failure.
            if (result.starts_with("!")) {
                // A failure with another message, such as a read error, must stop the test and not
                // count as reaching the limit.
                ASSERT_EQ(result, "!" + kTooDeep) << middle << " levels";
                fails = middle;
            } else {
                ASSERT_EQ(result, nesting.text(middle)) << middle << " levels";
                decodes = middle;
            }
        }
        // Stores the depth found in the test report, where builds can be compared.
        RecordProperty(std::string("levels of ") + nesting.what, decodes);
        // Real code nests a few dozen levels, also in a sanitizer build.
        EXPECT_GE(decodes, 32);
        // Decodes both sides of the boundary again to show that the limit is the same from one run
        // to the next.
        EXPECT_EQ(DecodeOnSmallStack(nesting.code(decodes)), nesting.text(decodes));
        EXPECT_EQ(DecodeOnSmallStack(nesting.code(decodes + 1)), "!" + kTooDeep);
    }
}

TEST(ScriptDecoder, LongTextsAreCutWhileDecodingGoesOn) {
    // Log("xxx...", ...) with 300 strings of 300 letters: 90000 characters.
    ByteWriter code;
    code.u8(0xE7);
    for (int i = 0; i < 300; ++i) code.u8(0x1F).fill(300, 'x').u8(0);
    code.u8(0x16);
    CodeHolder holder(code.bytes(), 62);
    // The full text would have 300 * 302 characters for the quoted strings, 299 commas and 5 for
    // Log(), 90904 in total; it is cut at 65536.
    EXPECT_EQ(holder.First().size(), 65536u);
    // Opcode, 300 strings of one opcode, 300 letters and a closing zero, and the end mark: 90602.
    // Reaching this number shows that the code was read to its end although the text was cut.
    EXPECT_EQ(holder.MemoryPosition(), 1 + 300 * (1 + 301) + 1);
}

TEST(ScriptDecoder, NativeNamedLikeTheStructIsASuperCall) {
    // The same bytes give plain Sleep(1.00) in a struct named Tester. The struct's name is in
    // lower case here, so the comparison has to ignore case.
    CodeHolder holder({0x61, 0x00, 0x1E, 0x00, 0x00, 0x80, 0x3F, 0x16}, 62, "sleep");
    EXPECT_EQ(holder.First(), "Super.Sleep(1.00)");
}

// A function Touch of the class MyActor, whose parent version is Actor.Touch
// or Pawn.Touch, calling a final function named Touch.
class SuperCall {
public:
    // Set by the order of the calls in the constructor: Engine -1, Actor -2, Pawn -3 and then the
    // two Touch functions. As exports, MyActor is 1 and its Touch is 2.
    static constexpr int32_t kActorTouch = -4, kPawnTouch = -5, kSelf = 2;

    // superField is the function that Touch names as its parent version, called the one its code
    // calls. The constructor leaves the object positioned at the first code byte.
    SuperCall(int32_t superField, int32_t called) {
        PackageBuilder b(62);
        const int32_t engine = b.Import("Core", "Package", 0, "Engine");
        const int32_t actor = b.Import("Core", "Class", engine, "Actor");
        const int32_t pawn = b.Import("Core", "Class", engine, "Pawn");
        b.Import("Core", "Function", actor, "Touch");
        b.Import("Core", "Function", pawn, "Touch");
        // Comes after the imports above, so that whatever it adds does not shift their numbers.
        const int32_t function = b.ImportClass("Core", "Function");
        ExportOptions parent;
        parent.super = actor;
        const int32_t myActor = b.Export(0, "MyActor", std::vector<uint8_t>{}, parent);
        ByteWriter code;
        // A final function call: opcode 0x1C, the function's reference and 0x16 for an empty
        // argument list.
        code.u8(0x1C);
        Compact(code, called);
        code.u8(0x16);
        StructFields fields;
        fields.links.super = superField;
        fields.code = code.bytes();
        ExportOptions inClass;
        // Puts Touch inside MyActor, whose parent is Actor; the decoder needs both links to tell
        // which version is being called.
        inClass.outer = myActor;
        std::size_t codeStart = 0;
        b.Export(function, "Touch", FunctionData(b, fields, {}, &codeStart), inClass);
        const std::string path = dir_ / "super.u";
        WriteFile(path, b.Build());
        package_ = std::make_unique<qrx::unreal::TUTPackage>(path);
        function_ = &dynamic_cast<qrx::unreal::TUTObjectClassFunction&>(package_->GetExport(kSelf - 1)->GetObject());
        function_->ReadObject(true);
        function_->Seek(static_cast<int64_t>(codeStart));
        function_->Script().memoryPosition = 0;
    }
    ~SuperCall() { function_->ReleaseObject(); }

    // Decodes from the current position and does not rewind as CodeHolder::First does, so it gives
    // the statement only on the first call.
    std::string Text() { return qrx::unreal::DecodeStatement(*function_, qrx::unreal::kNoPrecedenceLimit); }

private:
    TempDir dir_;
    std::unique_ptr<qrx::unreal::TUTPackage> package_;
    qrx::unreal::TUTObjectClassFunction* function_ = nullptr;
};

TEST(ScriptDecoder, SuperPrefixOfFinalFunctionCalls) {
    // The call goes to the function's direct parent version, so Super needs no class name.
    EXPECT_EQ(SuperCall(SuperCall::kActorTouch, SuperCall::kActorTouch).Text(), "Super.Touch()");
    // Same name, but not the version in the super field, so the class that owns the called
    // function is named.
    EXPECT_EQ(SuperCall(SuperCall::kPawnTouch, SuperCall::kActorTouch).Text(), "Super(Actor).Touch()");
    // A function that calls itself must not get the prefix, although the names match here too.
    EXPECT_EQ(SuperCall(SuperCall::kActorTouch, SuperCall::kSelf).Text(), "Touch()");
}

TEST(NativeFunctions, TableRows) {
    EXPECT_EQ(qrx::unreal::TNativeFunctions().size(), 232u);
    // 146 is 0x92, the opcode used for + in the statement tests.
    const qrx::unreal::TNativeFunction* plus = qrx::unreal::FindNativeFunction(146);
    ASSERT_NE(plus, nullptr);
    EXPECT_EQ(plus->kind, qrx::unreal::NativeKind::kInfix);
    EXPECT_EQ(plus->precedence, 20);
    EXPECT_STREQ(plus->name, "+");
    EXPECT_EQ(qrx::unreal::FindNativeFunction(3971)->kind, qrx::unreal::NativeKind::kFunction);
    // A gap in the table gives null and no exception. The decoder prints such a call, opcode 0xE4,
    // as UnknownFunction228.
    EXPECT_EQ(qrx::unreal::FindNativeFunction(228), nullptr);
}

}  // namespace
