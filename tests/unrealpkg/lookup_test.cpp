// Struct and enumeration lookup: byte values named through the declaring
// class's enumeration (in the package or a sibling package file), the enum
// cache, structs formatted member by member, and which sibling names are
// looked up at all.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "temp_dir.h"
#include "unreal_script_fixtures.h"
#include "ut_lookup.h"
#include "ut_objects.h"
#include "ut_packages.h"
#include "ut_properties.h"

namespace {

using namespace qrx::test;
using namespace qrx::test::unreal;

// A class Decal with a byte property Style of enumeration EStyle, as a
// package that declares it (its Engine.u) would hold them.
void DeclareDecal(PackageBuilder& b, const std::vector<std::string>& values) {
    // Decal has to be the first export of an empty builder: callers then name its class by the
    // fixed reference 1, as StyledObject(b, 1, ...) does.
    const int32_t decal = b.Export(0, "Decal", std::vector<uint8_t>{});
    // The reference returned here goes into the Style property's data below, so the enumeration
    // must be exported before the property that points to it.
    const int32_t style = b.Export(b.ImportClass("Core", "Enum"), "EStyle", EnumData(b, values));
    ExportOptions inDecal;
    // The outer reference places Style inside Decal, so a lookup that starts from an object's
    // class can find the property among that class's members.
    inDecal.outer = decal;
    b.Export(b.ImportClass("Core", "ByteProperty"), "Style", PropertyData(b, {}, {style}), inDecal);
}

// An object of class classRef whose property block holds the byte Style = value.
int32_t StyledObject(PackageBuilder& b, int32_t classRef, const char* name, uint8_t value) {
    Bytes data;
    // End closes the property block. The object's data is this block alone, with nothing before or
    // after it.
    Properties(b, data).Byte("Style", value).End();
    return b.Export(classRef, name, data);
}

// Base fixture: Open turns a builder into a real file in the test's own folder and loads it, and
// ValueOf reads one property of one export through the library. Sibling lookups need real files
// because they search the folder of the loaded package.
class Lookup : public ::testing::Test {
protected:
    TempDir dir;

    // The name may contain a folder, such as pkgs/Skins.utx, and missing folders are made first.
    // The file stays on disk after the returned package is gone, so a caller that only wants a
    // sibling file can drop the result.
    std::unique_ptr<qrx::unreal::TUTPackage> Open(const PackageBuilder& b, const std::string& name) {
        const std::string path = dir / name;
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        WriteFile(path, b.Build());
        return std::make_unique<qrx::unreal::TUTPackage>(path);
    }

    // The formatted value of the object's property, member index as given.
    static qrx::unreal::TUTPropertyValue ValueOf(qrx::unreal::TUTPackage& package, int32_t reference,
                                                 const char* property, int32_t member = -1) {
        // References to exports count from 1 and export rows from 0, so reference 1 is row 0.
        // Import references are not accepted here.
        qrx::unreal::TUTObject& object = package.GetExport(reference - 1)->GetObject();
        object.ReadObject(true);
        qrx::unreal::TUTPropertyValue value;
        try {
            // The property must exist, since the result of FindProperty is dereferenced directly.
            // The value is taken while the object is still loaded, because its properties are not
            // available after the release below.
            value = qrx::unreal::GetPropertyValue(*object.GetProperties().FindProperty(property), member);
        } catch (...) {
            // ReadObject raised the use count, so a failed lookup has to lower it too. Otherwise
            // the object would stay loaded for the rest of the test.
            object.ReleaseObject();
            throw;
        }
        object.ReleaseObject();
        return value;
    }
};

// The byte value is an index into the enumeration's names: with A B C, 1 gives B. The variant
// keeps the raw number, and only the texts carry the name.
TEST_F(Lookup, EnumerationInThePackageIsCachedUnderThePropertyName) {
    PackageBuilder b;
    DeclareDecal(b, {"A", "B", "C"});
    const int32_t one = StyledObject(b, 1, "One", 1);  // class reference 1: the export Decal
    const int32_t three = StyledObject(b, 1, "Three", 3);
    auto package = Open(b, "Decals.utx");

    const qrx::unreal::TUTPropertyValue first = ValueOf(*package, one, "Style");
    EXPECT_EQ(first.ValueText, "B");
    EXPECT_EQ(first.TypeText, "B");
    EXPECT_EQ(std::get<uint8_t>(first.Variant), 1);
    // A cache entry is the property name, an equals sign and the value names separated by spaces.
    EXPECT_EQ(package->EnumCache, (std::vector<std::string>{"Style=A B C"}));

    // Later lookups read the cache, not the package.
    package->EnumCache[0] = "STYLE=X Y Z";
    // The entry was replaced by other names under an upper-case key. Getting Y rather than B shows
    // that the cache was used and that its key is matched without regard to case.
    EXPECT_EQ(ValueOf(*package, one, "Style").ValueText, "Y");
    // X Y Z covers the values 0 to 2, so 3 has no name: the text falls back to the number and the
    // type text stays empty.
    const qrx::unreal::TUTPropertyValue beyond = ValueOf(*package, three, "Style");
    EXPECT_EQ(beyond.ValueText, "3");
    EXPECT_EQ(beyond.TypeText, "");
    EXPECT_EQ(package->EnumCache.size(), 1u);
}

// An enumeration that is found but has no values leaves an entry without an equals sign. Such an
// entry does not answer the next lookup, so the search runs again and appends a second one.
TEST_F(Lookup, EnumerationWithoutValuesIsSearchedAgain) {
    PackageBuilder b;
    DeclareDecal(b, {});
    const int32_t one = StyledObject(b, 1, "One", 1);
    auto package = Open(b, "Decals.utx");
    EXPECT_EQ(ValueOf(*package, one, "Style").ValueText, "1");
    EXPECT_EQ(package->EnumCache, (std::vector<std::string>{"Style"}));
    EXPECT_EQ(ValueOf(*package, one, "Style").ValueText, "1");
    EXPECT_EQ(package->EnumCache, (std::vector<std::string>{"Style", "Style"}));
}

// Skins.utx holds an object of the imported class Engine.Decal; the class
// and its enumeration are declared in the sibling file named for the package.
class SiblingLookup : public Lookup {
protected:
    // Sets splat as a side effect, so call it before using splat. With ownEnum the package also
    // holds its own EStyle, whose names X Y Z differ from the sibling's A B C, so the result tells
    // which enumeration was used.
    std::unique_ptr<qrx::unreal::TUTPackage> Skins(const std::string& importedPackage, bool ownEnum = false) {
        PackageBuilder b;
        const int32_t decal = b.ImportClass(importedPackage, "Decal");
        splat = StyledObject(b, decal, "Splat", 2);
        if (ownEnum) b.Export(b.ImportClass("Core", "Enum"), "EStyle", EnumData(b, {"X", "Y", "Z"}));
        return Open(b, "pkgs/Skins.utx");
    }
    // Only the file matters here: the package that Open returns is dropped at once.
    void WriteEngine(const std::string& fileName) {
        PackageBuilder engine;
        DeclareDecal(engine, {"A", "B", "C"});
        Open(engine, fileName);
    }
    // Export reference of the Splat object, valid once Skins has run.
    int32_t splat = 0;
};

TEST_F(SiblingLookup, DeclaringPackageBesideThePackage) {
    WriteEngine("pkgs/engine.u");  // found whatever its letter case
    auto package = Skins("Engine");
    EXPECT_EQ(ValueOf(*package, splat, "Style").ValueText, "C");
    EXPECT_EQ(package->EnumCache, (std::vector<std::string>{"Style=A B C"}));
}

TEST_F(SiblingLookup, DeclaringPackageMissing) {
    auto package = Skins("Engine");
    // Nothing names the value 2, so its number is shown. The cache entry keeps the equals sign
    // with nothing after it, unlike the entry for an enumeration that was found empty.
    EXPECT_EQ(ValueOf(*package, splat, "Style").ValueText, "2");
    EXPECT_EQ(package->EnumCache, (std::vector<std::string>{"Style="}));

    // The package's own Enum named E and the property name is the fallback.
    auto own = Skins("Engine", true);
    // Splat's value 2 picks the third name of X Y Z.
    EXPECT_EQ(ValueOf(*own, splat, "Style").ValueText, "Z");
}

TEST_F(SiblingLookup, OtherPackagesSwitchOff) {
    WriteEngine("pkgs/Engine.u");
    auto package = Skins("Engine");
    package->OtherPackages = 0;
    // Engine.u is present, yet the result equals that of a missing file. The switch was cleared
    // after loading, so it is read at lookup time.
    EXPECT_EQ(ValueOf(*package, splat, "Style").ValueText, "2");
    EXPECT_EQ(package->EnumCache, (std::vector<std::string>{"Style="}));
}

TEST_F(SiblingLookup, StoredNamesThatLeaveTheFolderAreNotLookedUp) {
    // The file really exists at the place the stored name points to, so the plain number 2 below
    // comes from the name being refused and not from a missing file.
    WriteEngine("pkgs/sub/Engine.u");
    auto package = Skins("sub/Engine");
    EXPECT_EQ(ValueOf(*package, splat, "Style").ValueText, "2");

    WriteEngine("pkgs/Engine.u");
    // Outside.u lies one folder above the package, where ../Outside and the absolute path would
    // reach it.
    WriteEngine("Outside.u");
    const std::string outside = (dir.path() / "Outside").string();
    // Each pair is a stored package name and the file expected for it, empty when it is not looked
    // up. The explicit length 9 in the last case keeps the embedded zero byte and what follows it;
    // without it the string would end at Engine and match.
    const std::pair<std::string, std::string> cases[] = {
        {"Engine", dir / "pkgs/Engine.u"},
        {"ENGINE", dir / "pkgs/Engine.u"},
        {"sub/Engine", ""},
        {"sub\\Engine", ""},
        {"../Outside", ""},
        {"..\\Outside", ""},
        {outside, ""},
        {"C:Outside", ""},
        {"..", ""},
        {"", ""},
        {std::string("Engine\0/x", 9), ""},
    };
    for (const auto& [name, file] : cases) EXPECT_EQ(qrx::unreal::SiblingPackageFile(*package, name), file) << name;
}

// A package whose object Thing holds the struct value Pos of struct Foo.
class StructLookup : public Lookup {
protected:
    // One field of Foo. The next reference forms the member chain, and 0 ends it.
    struct Member {
        const char* name;
        const char* propertyClass;
        std::vector<int32_t> references;  // after the property fields
        int32_t next = 0;                 // next field reference
    };

    // Exports members from the given reference on, then the struct Foo.
    int32_t DeclareFoo(PackageBuilder& b, const std::vector<Member>& members, int32_t firstChild,
                       int32_t outer = 0) {
        for (const Member& m : members) {
            PropertyFields f;
            f.links.next = m.next;
            Bytes data = PropertyData(b, f);
            // Extra references follow the common property fields. A StructProperty uses one to
            // name the struct it holds.
            for (int32_t r : m.references) Compact(data, r);
            b.Export(b.ImportClass("Core", m.propertyClass), m.name, data);
        }
        StructFields s;
        s.firstChild = firstChild;
        ExportOptions in;
        in.outer = outer;
        return b.Export(b.ImportClass("Core", "Struct"), "Foo", StructData(b, s), in);
    }

    // The value bytes are stored raw under the struct name Foo, so the reader needs Foo's
    // declaration to split them into members.
    int32_t Thing(PackageBuilder& b, const std::vector<uint8_t>& value) {
        Bytes data;
        Properties(b, data).Struct("Pos", "Foo", value).End();
        return b.Export(b.ImportClass("Engine", "Actor"), "Thing", data);
    }
};

TEST_F(StructLookup, DeclaredStructMemberByMember) {
    PackageBuilder b;
    // X is reference 1 and links to 2; Name is reference 2 and ends the chain. Foo's first child
    // is therefore 1.
    DeclareFoo(b, {{"X", "IntProperty", {}, 2}, {"Name", "NameProperty", {}, 0}}, 1);
    const int32_t thing = Thing(b, ByteWriter().i32(7).i32(b.Name("Bob")).bytes());
    auto package = Open(b, "Things.utx");

    const qrx::unreal::TUTPropertyValue whole = ValueOf(*package, thing, "Pos");
    EXPECT_EQ(whole.Name, "Pos");
    EXPECT_EQ(whole.Type, qrx::unreal::kPropertyStruct);
    EXPECT_EQ(whole.ValueText, "(X=7, Name=Bob)");
    EXPECT_EQ(std::get<std::string>(whole.Variant), "(X=7, Name=Bob)");

    // Member index 1 selects the second member and returns it under its own name and type, while
    // the default -1 formats the whole struct.
    const qrx::unreal::TUTPropertyValue second = ValueOf(*package, thing, "Pos", 1);
    EXPECT_EQ(second.Name, "Name");
    EXPECT_EQ(second.Type, qrx::unreal::kPropertyName);
    EXPECT_EQ(second.ValueText, "Bob");
    const qrx::unreal::TUTPropertyValue first = ValueOf(*package, thing, "Pos", 0);
    EXPECT_EQ(first.Name, "X");
    EXPECT_EQ(std::get<int32_t>(first.Variant), 7);
}

// Without a declaration the size of the value cannot be known, so both the whole struct and a
// single member come back as the unknown value.
TEST_F(StructLookup, UnknownStructConsumesNothing) {
    PackageBuilder b;
    const int32_t thing = Thing(b, ByteWriter().i32(7).bytes());
    auto package = Open(b, "Things.utx");
    for (int32_t member : {-1, 0}) {
        const qrx::unreal::TUTPropertyValue value = ValueOf(*package, thing, "Pos", member);
        EXPECT_EQ(value.Name, "unknown");
        EXPECT_EQ(value.Type, qrx::unreal::kPropertyUnknown);
        EXPECT_EQ(value.ValueText, "0");
        EXPECT_EQ(std::get<uint8_t>(value.Variant), 0);
    }
    qrx::unreal::TUTObject& object = package->GetExport(thing - 1)->GetObject();
    object.ReadObject(true);
    std::size_t position = 0;
    qrx::unreal::TUTPropertyValue out;
    // WalkStruct advances the position it is given. It stays at 0 here although four value bytes
    // are present.
    qrx::unreal::WalkStruct(*object.GetProperties().FindProperty("Pos"), position, "Foo", -1, out);
    EXPECT_EQ(position, 0u);
    object.ReleaseObject();
}

TEST_F(StructLookup, StructImportedFromASiblingPackage) {
    PackageBuilder core;
    const int32_t object = core.Export(0, "Object", std::vector<uint8_t>{});
    // Object is reference 1 in this package, so X becomes 2, which is why the first child is 2 and
    // not 1.
    DeclareFoo(core, {{"X", "IntProperty", {}, 0}}, 2, object);
    Open(core, "Core.u");

    PackageBuilder b;
    const int32_t objectClass = b.ImportClass("Core", "Object");
    // The import's outer is the class Object, which in turn belongs to Core. That chain leads the
    // lookup to Core.u and to the Foo inside Object.
    b.Import("Core", "Struct", objectClass, "Foo");
    const int32_t thing = Thing(b, ByteWriter().i32(7).bytes());
    auto package = Open(b, "Things.utx");
    EXPECT_EQ(ValueOf(*package, thing, "Pos").ValueText, "(X=7)");

    std::filesystem::remove(dir / "Core.u");
    // With the file gone the same lookup fails, so the declaration found a moment ago was not kept
    // by the package.
    EXPECT_EQ(ValueOf(*package, thing, "Pos").Name, "unknown");
}

TEST_F(StructLookup, LoopingDeclarationsEnd) {
    // A member chain that comes back to its first member is walked once.
    PackageBuilder chain;
    // X is reference 1 and names 1 as its next field, so following the links alone would never
    // end.
    DeclareFoo(chain, {{"X", "IntProperty", {}, 1}}, 1);
    const int32_t thing = Thing(chain, ByteWriter().i32(7).bytes());
    auto looped = Open(chain, "Chain.utx");
    EXPECT_EQ(ValueOf(*looped, thing, "Pos").ValueText, "(X=7)");

    // Foo holding two members of type Foo: nesting and the members walked are bounded.
    PackageBuilder nested;
    const int32_t foo = 3;  // the struct follows its two members
    DeclareFoo(nested, {{"L", "StructProperty", {foo}, 2}, {"R", "StructProperty", {foo}, 0}}, 1);
    const int32_t holder = Thing(nested, ByteWriter().i32(7).bytes());
    auto package = Open(nested, "Nested.utx");
    // Each level holds two more Foo values, so the members double with every level: 30 levels
    // would already pass a billion. A nesting limit alone could still take very long, hence the
    // time check.
    const auto start = std::chrono::steady_clock::now();
    const std::string text = ValueOf(*package, holder, "Pos").ValueText;
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    // rfind with position 0 tests for a prefix: at least three levels are written out before the
    // walk gives up and puts the unknown value in place of a member.
    EXPECT_EQ(text.rfind("(L=(L=(L=", 0), 0u) << text.substr(0, 40);
    EXPECT_NE(text.find("unknown=0"), std::string::npos);
}

}  // namespace
