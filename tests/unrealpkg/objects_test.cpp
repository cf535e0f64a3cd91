// Objects: loading and releasing their data, the state frame, the class
// registry and the known enumerations.
#include <gtest/gtest.h>

#include "temp_dir.h"
#include "unreal_fixtures.h"
#include "ut_errors.h"
#include "ut_objects.h"
#include "ut_registry.h"
#include "ut_textures.h"

namespace {

using namespace qrx::test;
using namespace qrx::test::unreal;

// Writes a built package to a temporary folder and loads it. The package is declared after the
// folder, so it is destroyed first.
struct Loaded {
    TempDir dir;
    std::unique_ptr<qrx::unreal::TUTPackage> package;

    explicit Loaded(const PackageBuilder& b) {
        const std::string path = dir / "objects.u";
        WriteFile(path, b.Build());
        package = std::make_unique<qrx::unreal::TUTPackage>(path);
    }
    // Takes an export reference, which counts from 1, and returns the object of that row.
    qrx::unreal::TUTObject& Object(int32_t reference) { return package->GetExport(reference - 1)->GetObject(); }
};

// Two reads need two releases. After the first release the data and the properties must still be
// there, and only the second one drops them.
TEST(Objects, UseCountSharesOneCopy) {
    PackageBuilder b;
    ByteWriter data;
    Properties(b, data).Int("Count", 3).End();
    const int32_t thing = b.Export(b.ImportClass("Engine", "Actor"), "Thing", data);
    Loaded l(b);
    qrx::unreal::TUTObject& object = l.Object(thing);
    EXPECT_FALSE(object.IsLoaded());
    object.ReadObject(true);
    object.ReadObject(true);
    object.ReleaseObject();
    EXPECT_TRUE(object.IsLoaded());
    EXPECT_TRUE(object.IsInterpreted());
    // The property was written as Count, so this lookup also shows that property names match
    // without regard to case.
    EXPECT_EQ(qrx::unreal::VariantToInteger(object.GetProperties().GetValue("count")), 3);
    object.ReleaseObject();
    EXPECT_FALSE(object.IsLoaded());
    EXPECT_FALSE(object.IsInterpreted());
    EXPECT_THROW(object.GetProperties(), qrx::unreal::TUTAssertionError);
}

TEST(Objects, EmptyDataLoadsButIsNotInterpreted) {
    PackageBuilder b;
    const int32_t empty = b.Export(b.ImportClass("Engine", "Texture"), "Blank", std::vector<uint8_t>{});
    Loaded l(b);
    // The cast to a reference throws if the export did not get the texture class, so the test
    // cannot go on with a wrong object.
    auto& texture = dynamic_cast<qrx::unreal::TUTObjectClassTexture&>(l.Object(empty));
    // ReadObject(false) loads the data without interpreting it. The later call with true asks for
    // interpretation, but with zero bytes there is nothing to interpret.
    texture.ReadObject(false);
    EXPECT_TRUE(texture.IsLoaded());
    EXPECT_EQ(texture.Data().Size(), 0);
    texture.ReadObject(true);
    EXPECT_FALSE(texture.IsInterpreted());
    EXPECT_EQ(texture.MipMapCount(), 0);
    // Two releases pair with the two reads above.
    texture.ReleaseObject();
    texture.ReleaseObject();
}

// The object's own name opens the message, so a failure in a package with many objects can be
// traced to one of them.
TEST(Objects, CheckReadNamesTheObject) {
    PackageBuilder b;
    const int32_t wood = b.Export(b.ImportClass("Engine", "Texture"), "Wood", ByteWriter().u8(0));
    Loaded l(b);
    try {
        l.Object(wood).GetProperties();
        FAIL() << "no failure before ReadObject";
    } catch (const qrx::unreal::TUTAssertionError& e) {
        EXPECT_STREQ(e.what(), "Wood: ReadObject was not called for this object!");
    }
}

// An object flagged as having a stack stores a state frame ahead of its properties. The frame's
// length depends on the node: the code offset is present only when the node is not 0, so both
// forms are tried.
TEST(Objects, StateFrameIsSkippedBeforeTheProperties) {
    for (int32_t node : {0, 5}) {
        PackageBuilder b;
        ByteWriter data;
        Compact(data, node);
        Compact(data, 2);   // state node
        data.u64(0xFFFF);   // probe mask
        data.i32(0);        // latent action
        // 300 does not fit the six value bits of the first byte, so it takes two bytes. A reader
        // that skipped just one would start the properties in the wrong place.
        if (node != 0) Compact(data, 300);  // code offset
        Properties(b, data).Int("Health", 42).End();
        const int32_t actor =
            b.Export(b.ImportClass("Engine", "Actor"), "A", data, {0, 0, qrx::unreal::kObjectFlagHasStack});
        Loaded l(b);
        qrx::unreal::TUTObject& object = l.Object(actor);
        object.ReadObject(true);
        EXPECT_EQ(qrx::unreal::VariantToInteger(object.GetProperties().GetValue("Health")), 42) << "node " << node;
        object.ReleaseObject();
    }
}

// Loading succeeds and interpreting fails, since the tag announces four bytes and two follow. The
// object keeps its data and a use count of 1, so the caller still owes a release even though
// ReadObject threw.
TEST(Objects, DataThatEndsEarlyFailsAndStaysLoaded) {
    PackageBuilder b;
    ByteWriter data;
    Properties(b, data).Tag("Health", Properties::kInt | Properties::kSize4);
    data.u16(1);  // two of the four value bytes
    const int32_t actor = b.Export(b.ImportClass("Engine", "Actor"), "A", data);
    Loaded l(b);
    qrx::unreal::TUTObject& object = l.Object(actor);
    EXPECT_THROW(object.ReadObject(true), qrx::unreal::TUTError);
    EXPECT_TRUE(object.IsLoaded());
    EXPECT_FALSE(object.IsInterpreted());
    EXPECT_EQ(object.UseCount(), 1);
    // The failure must not leave the package file open.
    EXPECT_FALSE(l.package->StreamOpen());
    object.ReleaseObject();
}

TEST(Objects, RowClaimingMoreThanTheFileFails) {
    PackageBuilder b;
    const int32_t thing = b.Export(b.ImportClass("Engine", "Actor"), "A", ByteWriter().u8(0));
    Loaded l(b);
    // The size is changed on the row after the package has loaded, so it is the read of the
    // object's data that has to notice it.
    l.package->GetExport(thing - 1)->DataSize = 0x7FFFFFF0;
    EXPECT_THROW(l.Object(thing).ReadObject(true), qrx::unreal::TUTStreamReadError);
    // A release after the failed read must not throw.
    l.Object(thing).ReleaseObject();
}

TEST(Objects, FullNameIncludesTheGroups) {
    PackageBuilder b;
    const int32_t group = b.Export(b.ImportClass("Core", "Package"), "Walls", std::vector<uint8_t>{});
    // The group's reference is passed as the outer object, which is where the Walls part of the
    // full name comes from.
    const int32_t wood = b.Export(b.ImportClass("Engine", "Texture"), "Wood", ByteWriter().u8(0), {group});
    Loaded l(b);
    EXPECT_EQ(l.Object(wood).GetFullName(), "Walls.Wood");
    EXPECT_EQ(l.Object(wood).GetClassName(), "Texture");
}

// Factories are function pointers, so comparing them tells which class would be made. WetTexture
// shares the plain texture factory, FireTexture has its own and Actor gets the general object.
TEST(ClassRegistry, MatchesNamesWithoutRegardToCase) {
    const qrx::unreal::TUTObjectFactory texture = &qrx::unreal::MakeObject<qrx::unreal::TUTObjectClassTexture>;
    EXPECT_EQ(qrx::unreal::GetObjectClass("Texture"), texture);
    EXPECT_EQ(qrx::unreal::GetObjectClass("TEXTURE"), texture);
    EXPECT_EQ(qrx::unreal::GetObjectClass("wettexture"), texture);
    EXPECT_EQ(qrx::unreal::GetObjectClass("FireTexture"),
              &qrx::unreal::MakeObject<qrx::unreal::TUTObjectClassFireTexture>);
    EXPECT_EQ(qrx::unreal::GetObjectClass("Actor"), &qrx::unreal::MakeObject<qrx::unreal::TUTObject>);

    // A made-up class name keeps the change to the registry away from the names other tests look
    // up.
    qrx::unreal::RegisterObjectClass("SomeTestClass", texture);
    EXPECT_EQ(qrx::unreal::GetObjectClass("sometestclass"), texture);
    // Registering a name again replaces its factory, even when the letter case differs.
    qrx::unreal::RegisterObjectClass("SOMETESTCLASS", &qrx::unreal::MakeObject<qrx::unreal::TUTObject>);
    EXPECT_EQ(qrx::unreal::GetObjectClass("SomeTestClass"), &qrx::unreal::MakeObject<qrx::unreal::TUTObject>);
}

TEST(ClassRegistry, ExportsGetTheirRegisteredClass) {
    PackageBuilder b;
    const int32_t wet = b.Export(b.ImportClass("Engine", "WetTexture"), "Wet", std::vector<uint8_t>{});
    const int32_t actor = b.Export(b.ImportClass("Engine", "Actor"), "Guy", std::vector<uint8_t>{});
    Loaded l(b);
    EXPECT_NE(dynamic_cast<qrx::unreal::TUTObjectClassTexture*>(&l.Object(wet)), nullptr);
    // Comparing typeid checks for exactly TUTObject; a dynamic_cast would also accept a derived
    // class.
    EXPECT_EQ(typeid(l.Object(actor)), typeid(qrx::unreal::TUTObject));
}

TEST(KnownEnums, ValueNames) {
    EXPECT_EQ(qrx::unreal::GetKnownEnumValue("esheeraxis", 2), "SHEER_XZ");
    // A value past the last name, a negative value and an unlisted enumeration all give an empty
    // string instead of an error.
    EXPECT_EQ(qrx::unreal::GetKnownEnumValue("ESheerAxis", 7), "");
    EXPECT_EQ(qrx::unreal::GetKnownEnumValue("ESheerAxis", -1), "");
    EXPECT_EQ(qrx::unreal::GetKnownEnumValue("EDropType", 19), "DROP_DrippyTap");
    EXPECT_EQ(qrx::unreal::GetKnownEnumValue("ESparkType", 20), ",SPARK_CustomCloud");
    EXPECT_EQ(qrx::unreal::GetKnownEnumValue("ESparkType", 28), "SPARK_Sprinkler");
    EXPECT_EQ(qrx::unreal::GetKnownEnumValue("ENotKnown", 0), "");
}

}  // namespace
