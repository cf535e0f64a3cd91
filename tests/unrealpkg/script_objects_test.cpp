// Script objects: declared properties and their declarations, enumerations,
// functions and states of both layouts, classes, and how each reacts to
// script code the decoder rejects.
#include <gtest/gtest.h>

#include "driver_loader.h"
#include "temp_dir.h"
#include "unreal_script_fixtures.h"
#include "qrx_file.h"
#include "ut_errors.h"
#include "ut_packages.h"
#include "ut_script_structs.h"

namespace {

using namespace qrx::test;
using namespace qrx::test::unreal;

// Writes the built package into a directory of its own and opens it. Member order matters: path is
// made from dir, and destruction runs in reverse, so the package goes before the directory that
// holds its file. Exports added to the builder afterwards are not in the file.
struct Loaded {
    TempDir dir;
    std::string path;
    std::unique_ptr<qrx::unreal::TUTPackage> package;

    explicit Loaded(const PackageBuilder& b, const std::string& name = "script.u") : path(dir / name) {
        WriteFile(path, b.Build());
        package = std::make_unique<qrx::unreal::TUTPackage>(path);
    }
    // References of exports count from 1 and GetExport counts from 0, hence the minus one. The
    // reference cast throws std::bad_cast when the object is not a T, so a wrong type fails the
    // test at once.
    template <typename T>
    T& Object(int32_t reference) {
        return dynamic_cast<T&>(package->GetExport(reference - 1)->GetObject());
    }
};

// Reads an object for the length of a scope.
template <typename T>
class Read {
public:
    // When ReadObject throws, the constructor does not finish, so the destructor does not run and
    // nothing releases the object. Tests that expect a failing read therefore call ReadObject and
    // ReleaseObject themselves.
    explicit Read(T& object) : object_(object) { object_.ReadObject(true); }
    ~Read() { object_.ReleaseObject(); }
    T* operator->() { return &object_; }

private:
    // Borrowed from the package, so a Read has to end before the Loaded it was taken from.
    T& object_;
};

// The struct code {0x5A}: an opcode the decoder rejects.
StructFields RejectedCode() {
    StructFields s;
    s.code = {0x5A};
    return s;
}

TEST(ScriptObjects, Declarations) {
    PackageBuilder b(69);
    auto cls = [&](const char* name) { return b.ImportClass("Core", name); };
    const int32_t actor = b.ImportClass("Engine", "Actor");
    const int32_t object = b.ImportClass("Core", "Object");
    const int32_t classClass = b.ImportClass("Core", "Class");
    const int32_t style = b.Export(cls("Enum"), "ERenderStyle", EnumData(b, {"STY_None", "STY_Normal"}));
    const int32_t vector = b.Export(cls("Struct"), "Vector", StructData(b, {}));
    const PropertyFields f;
    const int32_t counter = b.Export(cls("IntProperty"), "Counter", PropertyData(b, f));
    const int32_t skins = b.Export(cls("IntProperty"), "Skins", PropertyData(b, f));
    const int32_t numbers = b.Export(cls("ArrayProperty"), "Numbers", PropertyData(b, f, {counter}));
    // Loop's inner property is Loop itself, the export right after Nested.
    const int32_t nested = b.Export(cls("ArrayProperty"), "Nested", PropertyData(b, f, {numbers}));
    // Loop has no reference yet when its data is made, so the value is predicted as one past
    // Nested. An export added between the two would make Loop point elsewhere and end the endless
    // nesting.
    const int32_t loop = b.Export(cls("ArrayProperty"), "Loop", PropertyData(b, f, {nested + 1}));

    // Pairs an export with the text expected of it. Reference 0 as the enumeration gives plain
    // byte, a class limited to Object drops the angle brackets while Actor keeps them, a fixed
    // array shows its inner property's name and the count, and a map leaves out its key and value.
    // Filling the table adds exports, so it has to come before Loaded builds the file.
    const std::pair<int32_t, std::string> cases[] = {
        {b.Export(cls("ByteProperty"), "Raw", PropertyData(b, f, {0})), "byte"},
        {b.Export(cls("ByteProperty"), "Style", PropertyData(b, f, {style})), "ERenderStyle"},
        {counter, "int"},
        {b.Export(cls("BoolProperty"), "On", PropertyData(b, f)), "bool"},
        {b.Export(cls("FloatProperty"), "Speed", PropertyData(b, f)), "float"},
        {b.Export(cls("NameProperty"), "Tag", PropertyData(b, f)), "name"},
        {b.Export(cls("StrProperty"), "Title", PropertyData(b, f)), "string"},
        {b.Export(cls("StringProperty"), "Old", PropertyData(b, f)), "string"},
        {b.Export(cls("ObjectProperty"), "Owner", PropertyData(b, f, {actor})), "Actor"},
        {b.Export(cls("ClassProperty"), "AnyClass", PropertyData(b, f, {classClass, object})), "Class"},
        {b.Export(cls("ClassProperty"), "ActorClass", PropertyData(b, f, {classClass, actor})), "Class<Actor>"},
        {b.Export(cls("FixedArrayProperty"), "SkinList", PropertyData(b, f, {skins, 5})), "Skins[5]"},
        {numbers, "array<int>"},
        {nested, "array<array<int>>"},
        {b.Export(cls("MapProperty"), "Table", PropertyData(b, f, {counter, counter})), "map"},
        {b.Export(cls("StructProperty"), "Where", PropertyData(b, f, {vector})), "Vector"},
        {b.Export(cls("Property"), "Plain", PropertyData(b, f)), "property"},
    };
    Loaded l(b);
    for (const auto& [reference, declaration] : cases) {
        Read property(l.Object<qrx::unreal::TUTObjectClassProperty>(reference));
        EXPECT_EQ(property->GetDeclaration(), declaration) << property->GetObjectName();
    }
    // Bounded instead of recursing without end.
    Read looping(l.Object<qrx::unreal::TUTObjectClassArrayProperty>(loop));
    try {
        looping->GetDeclaration();
        ADD_FAILURE() << "no failure";
    } catch (const qrx::unreal::TUTError& e) {
        EXPECT_EQ(std::string(e.what()), "Property declarations nest deeper than 32 levels");
    }
    // The one use is the read that looping still holds. A higher count would mean that a read
    // taken on the way down was not given back when the error passed through.
    EXPECT_EQ(l.Object<qrx::unreal::TUTObject>(loop).UseCount(), 1);
}

TEST(ScriptObjects, PropertyFieldsAndReplicationOffset) {
    PackageBuilder b(69);
    const int32_t byteProperty = b.ImportClass("Core", "ByteProperty");
    const int32_t style = b.Export(b.ImportClass("Core", "Enum"), "EStyle", EnumData(b, {"A", "B"}));
    PropertyFields replicated;
    replicated.arrayDimension = 3;
    replicated.elementSize = 1;
    // Flag 0x20 goes with a stored replication offset; the other property has 0x01 instead and
    // reports -1.
    replicated.flags = 0x20;
    replicated.category = "Display";
    replicated.replicationOffset = 0x1234;
    PropertyFields local;
    local.flags = 0x01;
    const int32_t withOffset = b.Export(byteProperty, "Net", PropertyData(b, replicated, {style}));
    const int32_t without = b.Export(byteProperty, "Local", PropertyData(b, local, {style}));
    Loaded l(b);

    Read net(l.Object<qrx::unreal::TUTObjectClassByteProperty>(withOffset));
    EXPECT_EQ(net->GetArrayDimension(), 3);
    EXPECT_EQ(net->GetElementSize(), 1);
    EXPECT_EQ(net->GetCategory(), "Display");
    EXPECT_EQ(net->GetReplicationOffset(), 0x1234);
    // The enumeration is stored behind the offset, so it comes out right only if the offset was
    // read with its proper size.
    EXPECT_EQ(net->GetEnum(), style);

    Read plain(l.Object<qrx::unreal::TUTObjectClassByteProperty>(without));
    EXPECT_EQ(plain->GetReplicationOffset(), -1);
    EXPECT_EQ(plain->GetEnum(), style);  // read straight after the category

    qrx::unreal::TUTObjectClassEnum& enumeration = l.Object<qrx::unreal::TUTObjectClassEnum>(style);
    // Reading the properties gave just the enumeration's reference. The enumeration itself is
    // still unread here, so this check has to stay before the Read below.
    EXPECT_THROW(enumeration.GetValueCount(), qrx::unreal::TUTAssertionError);
    Read values(enumeration);
    EXPECT_EQ(values->GetValueCount(), 2);
    EXPECT_EQ(values->GetValueName(1), "B");
    // With two values, indexes 0 and 1 are valid. One past the end and -1 both give an empty name
    // instead of an error.
    EXPECT_EQ(values->GetValueName(2), "");
    EXPECT_EQ(values->GetValueName(-1), "");
}

TEST(ScriptObjects, FunctionsOfBothLayouts) {
    // The two versions lie on either side of a layout change. The same values are expected of
    // both, so a field taken from the wrong place shows up in one of them.
    for (uint16_t version : {63, 64}) {
        PackageBuilder b(version);
        const int32_t function = b.ImportClass("Core", "Function");
        StructFields script;
        // Count=7 with Count an export: 8 bytes in the file, 11 in the memory measure.
        script.code = {0x0F, 0x00, 0x01, 0x1D, 0x07, 0x00, 0x00, 0x00};
        // Given in the memory measure, not as code.size(). The reference 0x01 takes one byte in
        // the file and four in memory: 8 - 1 + 4 = 11. Taking 11 as file bytes would run three
        // bytes into the fields behind the code.
        script.scriptSize = 11;
        FunctionFields net;
        net.nativeIndex = 300;
        net.operatorPrecedence = 16;
        // For functions the flag that goes with a replication offset is 0x40, not the 0x20 of
        // properties.
        net.flags = 0x40;
        net.replicationOffset = 0x0102;
        FunctionFields local;
        local.nativeIndex = 7;
        local.flags = 0x01;
        const int32_t withOffset = b.Export(function, "Count", FunctionData(b, script, net));
        const int32_t without = b.Export(function, "Other", FunctionData(b, script, local));
        Loaded l(b);

        Read first(l.Object<qrx::unreal::TUTObjectClassFunction>(withOffset));
        EXPECT_EQ(first->GetNativeIndex(), 300) << version;
        EXPECT_EQ(first->GetOperatorPrecedence(), 16) << version;
        EXPECT_EQ(first->GetFunctionFlags(), 0x40u) << version;
        EXPECT_EQ(first->GetReplicationOffset(), 0x0102) << version;
        EXPECT_EQ(first->Script().memoryPosition, 11) << version;
        EXPECT_TRUE(first->Script().jumpTargets.empty());

        Read second(l.Object<qrx::unreal::TUTObjectClassFunction>(without));
        EXPECT_EQ(second->GetNativeIndex(), 7) << version;
        EXPECT_EQ(second->GetFunctionFlags(), 0x01u) << version;
        // A function without an offset reports 0xFFFF, where a property reports -1.
        EXPECT_EQ(second->GetReplicationOffset(), 0xFFFF) << version;
    }
}

TEST(ScriptObjects, RejectedCodeKeepsTheFunctionButFailsTheState) {
    PackageBuilder b(69);
    FunctionFields fields;
    // Not 0, so the 0 expected below can only mean that the field was not reached.
    fields.nativeIndex = 5;
    const int32_t function = b.Export(b.ImportClass("Core", "Function"), "Broken", FunctionData(b, RejectedCode(), fields));
    const int32_t state = b.Export(b.ImportClass("Core", "State"), "Stuck", StateData(b, RejectedCode()));
    // Nesting beyond the decoder's bound fails the same way.
    StructFields deep;
    // 50,000 levels against 65,536 bytes of stack would leave little more than one byte a level,
    // so the bound is met long before the last byte.
    deep.code.assign(50000, 0x47);
    deep.code.push_back(0x27);
    const int32_t deepFunction = b.Export(b.ImportClass("Core", "Function"), "Deep", FunctionData(b, deep, fields));
    const int32_t deepState = b.Export(b.ImportClass("Core", "State"), "DeepState", StateData(b, deep));
    Loaded l(b);

    for (int32_t reference : {function, deepFunction}) {
        Read broken(l.Object<qrx::unreal::TUTObjectClassFunction>(reference));
        EXPECT_TRUE(broken->IsInterpreted());
        EXPECT_EQ(broken->GetNativeIndex(), 0);  // after the failure: not read
        // The nesting counter is back at 0 although decoding broke off partway, in the second case
        // after many levels.
        EXPECT_EQ(broken->Script().depth, 0);
    }
    const std::pair<int32_t, std::string> states[] = {
        {state, "Unknown OpCode 0x5A. Will try to continue."},
        {deepState, "Script code nests too deeply for the decoder's 64 KiB of stack"},
    };
    for (const auto& [reference, message] : states) {
        qrx::unreal::TUTObjectClassState& stuck = l.Object<qrx::unreal::TUTObjectClassState>(reference);
        try {
            // Called directly because a Read whose constructor throws would not release the
            // object. The ReleaseObject below is the counterpart of this failed read, and
            // IsInterpreted is asked before it to see the state the failure left.
            stuck.ReadObject(true);
            ADD_FAILURE() << message;
        } catch (const qrx::unreal::TUTError& e) {
            EXPECT_EQ(std::string(e.what()), message);
        }
        EXPECT_FALSE(stuck.IsInterpreted());
        stuck.ReleaseObject();
    }
}

TEST(ScriptObjects, StateFields) {
    PackageBuilder b(69);
    StructFields script;
    script.code = {0x04, 0x0B};
    const int32_t state = b.Export(b.ImportClass("Core", "State"), "Idle", StateData(b, script, 0x0F));
    Loaded l(b);
    Read idle(l.Object<qrx::unreal::TUTObjectClassState>(state));
    EXPECT_EQ(idle->GetScriptSize(), 2);
    // StateData supplies the masks and the label offset; the test passes just the flags. Each
    // field has a different value, so two swapped neighbours would be noticed.
    EXPECT_EQ(idle->GetProbeMask(), 0x11);
    EXPECT_EQ(idle->GetIgnoreMask(), 0x22);
    EXPECT_EQ(idle->GetLabelTableOffset(), 0xFFFF);
    EXPECT_EQ(idle->GetStateFlags(), 0x0Fu);
}

TEST(ScriptObjects, ClassesOfEachLayoutReachTheirDefaults) {
    for (uint16_t version : {61, 62, 69, 85}) {
        PackageBuilder b(version);
        const int32_t actor = b.ImportClass("Engine", "Actor");
        StructFields script;
        script.code = {0x04, 0x0B};
        ClassFields fields;
        fields.classFlags = 0x21;
        fields.dependencies = {actor};
        // The default properties are appended straight behind the class fields. Health is found
        // only when everything before it was read with the right length, which makes it the check
        // on the whole layout.
        Bytes data = ClassData(b, script, fields);
        Properties(b, data).Int("Health", 100).End();
        ExportOptions parent;
        parent.super = actor;
        // Class reference 0 marks an export that is itself a class.
        const int32_t cls = b.Export(0, "Hero", data, parent);
        Loaded l(b);
        Read hero(l.Object<qrx::unreal::TUTObjectClassClass>(cls));
        EXPECT_EQ(hero->GetClassFlags(), 0x21u) << version;
        ASSERT_EQ(hero->GetDependencies().size(), 1u) << version;
        EXPECT_EQ(hero->GetDependencies()[0].Class, actor);
        // Version 61 stores no config name; its absence must not shift the defaults that follow.
        EXPECT_EQ(hero->GetConfigName(), version >= 62 ? "System" : "") << version;
        EXPECT_EQ(qrx::unreal::VariantToInteger(hero->GetProperties().GetValue("Health")), 100) << version;
    }
}

TEST(ScriptObjects, ExtractingAStateOrClassThatFailsWritesNothing) {
    PackageBuilder b(69);
    const int32_t state = b.Export(b.ImportClass("Core", "State"), "Stuck", StateData(b, RejectedCode()));
    const int32_t function = b.Export(b.ImportClass("Core", "Function"), "Broken", FunctionData(b, RejectedCode()));
    Bytes classData = ClassData(b, RejectedCode());
    Properties(b, classData).End();
    const int32_t cls = b.Export(0, "Jammed", classData);
    TempDir dir;
    const std::string path = dir / "code.utx";
    WriteFile(path, b.Build());
    Driver driver("unrealpkg");
    const std::vector<Entry> entries = driver.List(path);
    ASSERT_EQ(entries.size(), 3u);
    // The order of the listing is not relied on. dataX holds the export's index from 0, so
    // reference 3 belongs to the entry with dataX 2. Without a match an empty Entry comes back.
    auto entryOf = [&](int32_t reference) {
        for (const Entry& e : entries) {
            if (e.dataX == reference - 1) return e;
        }
        return Entry{};
    };
    EXPECT_FALSE(driver.ExtractFile(dir / "stuck.out", entryOf(state)));
    // Checked apart from the result, since a partly written file could be left behind even when
    // the call reports failure.
    EXPECT_FALSE(qrx::FileExists(dir / "stuck.out"));
    EXPECT_FALSE(driver.ExtractFile(dir / "jammed.out", entryOf(cls)));
    EXPECT_FALSE(qrx::FileExists(dir / "jammed.out"));
    // The same rejected code inside a function does not stop its extraction.
    EXPECT_TRUE(driver.ExtractFile(dir / "broken.out", entryOf(function)));
    EXPECT_TRUE(qrx::FileExists(dir / "broken.out"));
    driver.CloseFormat();
}

}  // namespace
