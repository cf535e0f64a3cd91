// Property blocks: reading tags, static array indexes, finding properties,
// and the value texts of plain values and fixed-layout structs.
#include <gtest/gtest.h>

#include "temp_dir.h"
#include "unreal_fixtures.h"
#include "ut_errors.h"
#include "ut_objects.h"
#include "ut_properties.h"

namespace {

using namespace qrx::test;
using namespace qrx::test::unreal;
using P = Properties;

// A package whose one export, an Actor, holds the given property block.
class Block {
public:
    // Registers the class import up front, so that Read can export an object of that class.
    Block() { actorClass_ = builder.ImportClass("Engine", "Actor"); }

    // Public because the tests write tags through it: names used in a block must go into the name
    // table of the package that Read builds.
    PackageBuilder builder{69};
    // The property block's bytes, to be filled before Read exports them.
    ByteWriter data;

    // Builds the package, writes it to disk, opens it and reads the actor's properties; errors in
    // the block surface here as exceptions. The returned list belongs to the object in package_,
    // so it must not be used after the Block is gone. Meant for one call per Block, since a second
    // one would export another Thing into the same builder.
    qrx::unreal::TUTPropertyList& Read() {
        const int32_t actor = builder.Export(actorClass_, "Thing", data);
        const std::string path = dir_ / "block.u";
        WriteFile(path, builder.Build());
        package_ = std::make_unique<qrx::unreal::TUTPackage>(path);
        // Export returns a reference that counts from 1, while GetExport counts from 0. object_ is
        // set before reading starts, so the destructor releases the object even when ReadObject
        // throws.
        object_ = &package_->GetExport(actor - 1)->GetObject();
        object_->ReadObject(true);
        return object_->GetProperties();
    }
    qrx::unreal::TUTPackage& package() { return *package_; }
    qrx::unreal::TUTObject& object() { return *object_; }

    // Pairs with the ReadObject call in Read. object_ is still null if Read was not called or
    // failed before it got the object. The body runs before the members are destroyed, so package_
    // still exists here.
    ~Block() {
        if (object_) object_->ReleaseObject();
    }

private:
    // Declared before package_ and therefore destroyed after it: the package goes before the
    // directory that holds its file.
    TempDir dir_;
    int32_t actorClass_ = 0;
    std::unique_ptr<qrx::unreal::TUTPackage> package_;
    qrx::unreal::TUTObject* object_ = nullptr;
};

// Formats a property found by name. A member of -1 asks for the whole value, 0 and up for one
// struct member. If the name is not found, the test is marked as failed and an empty value comes
// back, so the caller goes on without a null dereference.
qrx::unreal::TUTPropertyValue ValueOf(qrx::unreal::TUTPropertyList& list, const char* name, int32_t member = -1) {
    const qrx::unreal::TUTProperty* property = list.FindProperty(name);
    EXPECT_NE(property, nullptr) << name;
    return property ? qrx::unreal::GetPropertyValue(*property, member) : qrx::unreal::TUTPropertyValue{};
}

TEST(PropertyTags, BlockOfOnlyNone) {
    Block block;
    P(block.builder, block.data).End();
    qrx::unreal::TUTPropertyList& list = block.Read();
    // The closing None tag is kept as an entry of its own, so even an empty block has one
    // property.
    ASSERT_EQ(list.Count(), 1);
    EXPECT_EQ(list.GetProperty(0)->Type, qrx::unreal::kPropertyNone);
    EXPECT_EQ(list.GetProperty(0)->ArrayIndex, -1);
    // A missing name is not an error: GetValue gives a zero byte, GetValueOr the caller's
    // fallback.
    EXPECT_EQ(list.GetValue("anything"), qrx::unreal::TUTVariant(uint8_t{0}));
    EXPECT_EQ(list.GetValueOr("anything", int32_t{7}), qrx::unreal::TUTVariant(int32_t{7}));
}

// The info byte holds the type in bits 0-3, a size code in bits 4-6 and the array flag in bit 7.
// 0xA2 is thus type 2 (int), size code 2 (4 bytes), with an array index before the value.
TEST(PropertyTags, InfoByteAndArrayIndexForms) {
    Block block;
    P tags(block.builder, block.data);
    tags.Tag("Hidden", 0x83);                  // bool true: bit 7 is the value, no index follows
    tags.Tag("Counts", 0xA2).u8(0x05).i32(50);  // int, size 4, index 5
    // Top bits 10 mark a two-byte index with the high byte first: 0x81 gives 1 once the mark is
    // removed, so the index is 1 * 256 + 2 = 258.
    tags.Tag("Counts", 0xA2).u8(0x81).u8(0x02).i32(258);
    // Top bits 11 mark a four-byte index: without the mark the bytes are 00 01 00 00, which is
    // 65536.
    tags.Tag("Counts", 0xA2).raw({0xC0, 0x01, 0x00, 0x00}).i32(65536);
    tags.Tag("Big", 0x72).i32(4).i32(-9);  // size stored as a 32-bit integer
    tags.End();
    qrx::unreal::TUTPropertyList& list = block.Read();
    // Five tags and the closing None.
    ASSERT_EQ(list.Count(), 6);
    // Bit 7 is set in Hidden's info byte too, but for a bool it must not be taken as the array
    // flag.
    EXPECT_EQ(list.GetProperty(0)->ArrayIndex, -1);
    EXPECT_EQ(list.GetValue("hidden"), qrx::unreal::TUTVariant(true));
    EXPECT_EQ(ValueOf(list, "Hidden").ValueText, "True");
    EXPECT_EQ(ValueOf(list, "counts[5]").ValueText, "50");
    EXPECT_EQ(ValueOf(list, "counts[258]").ValueText, "258");
    EXPECT_EQ(ValueOf(list, "COUNTS[65536]").ValueText, "65536");
    EXPECT_EQ(list.GetValue("Big"), qrx::unreal::TUTVariant(int32_t{-9}));
}

TEST(PropertyTags, PointRegionIgnoresItsSizeField) {
    Block block;
    P tags(block.builder, block.data);
    Compact(block.data, block.builder.Name("Region"));
    // For a struct the type name stands between the info byte and the size, so the tag is put
    // together by hand here.
    block.data.u8(P::kStruct | P::kSizeByte);
    Compact(block.data, block.builder.Name("PointRegion"));
    block.data.u8(99);                   // a size that does not hold
    Compact(block.data, 0);              // zone
    block.data.i32(17);                  // leaf
    Compact(block.data, 300);            // zone number
    tags.Int("After", 1).End();
    qrx::unreal::TUTPropertyList& list = block.Read();
    const qrx::unreal::TUTProperty* region = list.FindProperty("Region");
    ASSERT_NE(region, nullptr);
    // In the file the members take 1 + 4 + 2 = 7 bytes, because zone and zone number are compact
    // indexes. The stored value has 12, which is 4 for each of the three members.
    EXPECT_EQ(region->Value.size(), 12u);
    EXPECT_EQ(region->TypeName, "PointRegion");
    EXPECT_EQ(ValueOf(list, "Region").ValueText, "(Zone=None, iLeaf=17, ZoneNumber=300)");
    EXPECT_EQ(ValueOf(list, "Region", 2).Variant, qrx::unreal::TUTVariant(int32_t{300}));
    // Finding After proves that the reader stopped right behind the zone number and did not skip
    // 99 bytes.
    EXPECT_EQ(list.GetValue("After"), qrx::unreal::TUTVariant(int32_t{1}));
}

TEST(PropertyTags, UnsupportedTypesAreSkippedWhole) {
    Block block;
    P tags(block.builder, block.data);
    tags.Tag("Odd", 0x28).u32(0xDEADBEEF);      // type 8, size code 2: four bytes
    // 0x6B is type 11 with size code 6, which means that the size follows as a 16-bit integer.
    tags.Tag("Long", 0x6B).u16(300).fill(300, 0x11);  // type 11 with 300 bytes
    tags.Int("After", 5).End();
    qrx::unreal::TUTPropertyList& list = block.Read();
    const qrx::unreal::TUTProperty* odd = list.FindProperty("Odd");
    ASSERT_NE(odd, nullptr);
    EXPECT_EQ(odd->Type, qrx::unreal::kPropertyUnknown);
    EXPECT_EQ(odd->TypeName, "Unknown type 0x08");
    // The bytes are dropped, but their size still has to be honoured, or the tags after them would
    // be read from the wrong place.
    EXPECT_TRUE(odd->Value.empty());
    EXPECT_EQ(list.FindProperty("Long")->TypeName, "Unknown type 0x0B");
    EXPECT_EQ(list.GetValue("After"), qrx::unreal::TUTVariant(int32_t{5}));
}

TEST(PropertyTags, FixArrayIndexes) {
    Block block;
    P tags(block.builder, block.data);
    tags.Object("Skins", 0);
    // The size code says 4, yet the null reference below takes a single byte. The later tags are
    // still found, so an object value is read by its own encoding and not by the size.
    tags.Tag("Skins", P::kObject | P::kSize4 | P::kArrayFlag).u8(1);
    Compact(block.data, 0);
    tags.Int("tags", 3).Int("Tags", 4).End();  // the static array names are compared exactly
    qrx::unreal::TUTPropertyList& list = block.Read();
    // The first Skins was written without an index. It becomes element 0 because the list also
    // holds a Skins with index 1.
    EXPECT_EQ(list.GetProperty(0)->ArrayIndex, 0);
    EXPECT_EQ(list.FindProperty("skins[1]"), list.GetProperty(1));
    EXPECT_EQ(list.FindProperty("skins[0]"), list.GetProperty(0));
    // Once the entry counts as an array element, the bare name no longer matches it.
    EXPECT_EQ(list.FindProperty("Skins"), nullptr);
    EXPECT_EQ(list.FindProperty("skins[x]"), list.GetProperty(0));  // not a number: index 0
    // The two names differ only in case, yet one gets index 0 and the other keeps -1. Lookups by
    // name, in contrast, ignore case.
    EXPECT_EQ(list.GetProperty(2)->ArrayIndex, 0);
    EXPECT_EQ(list.GetProperty(3)->ArrayIndex, -1);
}

// The message names the property as soon as its name is known. For a name index outside the table,
// only the number 77 can be shown.
TEST(PropertyTags, FailuresNameTheProperty) {
    struct Case {
        const char* what;
        std::function<void(Block&)> write;
        std::string message;
    };
    const Case cases[] = {
        {"value cut short",
         [](Block& b) { P(b.builder, b.data).Tag("Health", P::kInt | P::kSize4).u16(1); },
         "Exception reading property Health"},
        {"name index outside the table", [](Block& b) { Compact(b.data, 77); }, "Exception reading property 77"},
        {"string longer than the data",
         [](Block& b) {
             // The length of 1000000 has no bytes behind it, so reading must end in an error that
             // names Title.
             P(b.builder, b.data).Tag("Title", P::kStr | P::kSizeByte).u8(9);
             Compact(b.data, 1000000);
         },
         "Exception reading property Title"},
    };
    for (const Case& c : cases) {
        // Each case needs a Block of its own, because Read builds the package from whatever data
        // has been written so far.
        Block block;
        c.write(block);
        try {
            block.Read();
            ADD_FAILURE() << c.what << ": no failure";
        } catch (const qrx::unreal::TUTError& e) {
            EXPECT_EQ(std::string(e.what()), c.message) << c.what;
        }
    }
}

TEST(PropertyValues, PlainValueTexts) {
    Block block;
    // Wood gets this package as its outer object, which is where the Skins. part of the expected
    // text comes from.
    const int32_t skins = block.builder.Import("Core", "Package", 0, "Skins");
    const int32_t wood = block.builder.Import("Engine", "Texture", skins, "Wood");
    P values(block.builder, block.data);
    values.Float("Half", 0.5f).Float("Big", 123456.789f).Byte("Level", 200);
    values.Object("Empty", 0).Object("Skin", wood).NameValue("Kind", "Wood");
    // Size 6 is one length byte plus five string bytes: abc and two zero bytes. The expected text
    // shows that both trailing zeros are dropped.
    values.Tag("Title", P::kStr | P::kSizeByte).u8(6);
    Compact(block.data, 5);
    block.data.str("abc").u8(0).u8(0);
    values.End();
    qrx::unreal::TUTPropertyList& list = block.Read();

    struct Case {
        const char* name;
        std::string valueText;
        qrx::unreal::TUTVariant variant;
    };
    // Floats are shown with two decimals, but the variant keeps the full value. For Big that is
    // the single-precision number widened to double, which differs from the double literal
    // 123456.789. Objects give their reference and names their table index as the variant.
    const Case cases[] = {
        {"Half", "0.50", 0.5},
        {"Big", "123456.79", static_cast<double>(123456.789f)},
        {"Level", "200", uint8_t{200}},
        {"Empty", "None", int32_t{0}},
        {"Skin", "Texture'Skins.Wood'", wood},
        {"Kind", "Wood", block.builder.Name("Wood")},
        {"Title", "\"abc\"", std::string("abc")},
    };
    for (const Case& c : cases) {
        const qrx::unreal::TUTPropertyValue v = ValueOf(list, c.name);
        EXPECT_EQ(v.ValueText, c.valueText) << c.name;
        EXPECT_EQ(v.Variant, c.variant) << c.name;
        EXPECT_EQ(v.Name, c.name);
    }
    EXPECT_EQ(ValueOf(list, "Skin").TypeText, "Texture'Skins.Wood'");
}

TEST(PropertyValues, QuotingFollowsThePackage) {
    Block block;
    P(block.builder, block.data).Str("Title", "it's").End();
    qrx::unreal::TUTPropertyList& list = block.Read();
    // Set after Read and still effective, so texts are made when a value is asked for, not while
    // the block is read. The callback gets the bare string without quotes.
    block.package().OnQuoteString = [](const std::string& text) { return "'" + text + "'"; };
    EXPECT_EQ(ValueOf(list, "Title").ValueText, "'it's'");
}

TEST(PropertyValues, NameOutsideTheTableFailsTheCall) {
    Block block;
    P(block.builder, block.data).Tag("Kind", P::kName | P::kSize4);
    Compact(block.data, 500);
    P(block.builder, block.data).End();
    // Reading succeeds with the bad index 500; it is looked up, and fails, only when the value is
    // formatted.
    qrx::unreal::TUTPropertyList& list = block.Read();
    EXPECT_THROW(qrx::unreal::GetPropertyValue(*list.FindProperty("Kind")), qrx::unreal::TUTError);
}

std::vector<uint8_t> Floats(std::initializer_list<float> values) {
    ByteWriter w;
    for (float f : values) w.f32(f);
    return w.bytes();
}

TEST(PropertyValues, FixedLayoutStructs) {
    Block block;
    P tags(block.builder, block.data);
    tags.Struct("Tint", "Color", {1, 2, 3, 4});
    tags.Struct("Spot", "Vector", Floats({1.0f, 2.0f, -3.25f}));
    tags.Struct("Turn", "Rotator", ByteWriter().i32(16384).i32(-1).i32(0).bytes());
    std::vector<uint8_t> scale = Floats({1.0f, 2.0f, 3.0f, 0.5f});
    // Scale ends in a single byte after its four floats, 17 bytes in total; 2 selects SHEER_XZ.
    scale.push_back(2);
    tags.Struct("Size", "Scale", scale);
    tags.Struct("Wall", "Plane", Floats({0.0f, 0.0f, 1.0f, 64.0f}));
    tags.Struct("Ball", "Sphere", Floats({1.0f, 1.0f, 1.0f, 8.0f}));
    tags.Struct("Drop", "ADrop", {2, 10, 20, 30, 1, 2, 3, 4});
    tags.Struct("Spark", "ASpark", {20, 0, 0, 0, 0, 0, 0, 0});
    tags.Struct("Short", "Vector", Floats({7.0f}));  // missing members read as 0
    tags.End();
    qrx::unreal::TUTPropertyList& list = block.Read();

    struct Case {
        const char* name;
        std::string whole;
    };
    // Color, Vector and Rotator put a bare comma between members, the other structs a comma and a
    // space. The texts are compared exactly, so the difference matters.
    const Case cases[] = {
        {"Tint", "(R=1,G=2,B=3,A=4)"},
        {"Spot", "(X=1.00,Y=2.00,Z=-3.25)"},
        {"Turn", "(Pitch=16384,Yaw=-1,Roll=0)"},
        {"Size", "(X=1.00, Y=2.00, Z=3.00, SheerRate=0.50, SheerAxis=SHEER_XZ)"},
        {"Wall", "(X=0.00, Y=0.00, Z=1.00, W=64.00)"},
        {"Ball", "(X=1.00, Y=1.00, Z=1.00, W=8.00)"},
        {"Drop", "(Type=DROP_ShallowSpot, Heat=10, X=20, Y=30, XSpeed=1, YSpeed=2, Age=3, ExpTime=4)"},
        {"Spark", "(Type=,SPARK_CustomCloud, Heat=0, X=0, Y=0, XSpeed=0, YSpeed=0, Age=0, ExpTime=0)"},
        {"Short", "(X=7.00,Y=0.00,Z=0.00)"},
    };
    for (const Case& c : cases) {
        const qrx::unreal::TUTPropertyValue v = ValueOf(list, c.name);
        EXPECT_EQ(v.ValueText, c.whole) << c.name;
        // A struct taken as a whole has no number to offer, so its variant is the same text.
        EXPECT_EQ(v.Variant, qrx::unreal::TUTVariant(c.whole)) << c.name;
        EXPECT_EQ(v.Type, qrx::unreal::kPropertyStruct) << c.name;
        EXPECT_EQ(v.Name, c.name);
    }

    // With a member index the result carries the member's own name and type instead of the
    // struct's.
    const qrx::unreal::TUTPropertyValue y = ValueOf(list, "Spot", 1);
    EXPECT_EQ(y.Name, "Y");
    EXPECT_EQ(y.Type, qrx::unreal::kPropertyFloat);
    EXPECT_EQ(y.Variant, qrx::unreal::TUTVariant(2.0));
    EXPECT_EQ(y.ValueText, "2.00");
    const qrx::unreal::TUTPropertyValue axis = ValueOf(list, "Size", 4);
    EXPECT_EQ(axis.Type, qrx::unreal::kPropertyByte);
    // For an enum byte the type text holds the enum name, while the variant keeps the raw number.
    EXPECT_EQ(axis.TypeText, "SHEER_XZ");
    EXPECT_EQ(axis.Variant, qrx::unreal::TUTVariant(uint8_t{2}));
    const qrx::unreal::TUTPropertyValue green = ValueOf(list, "Tint", 1);
    EXPECT_EQ(green.Name, "G");
    EXPECT_EQ(green.ValueText, "2");
    // Color's members are 0 to 3. Index 4 does not throw but gives the struct's own name and an
    // empty text.
    const qrx::unreal::TUTPropertyValue beyond = ValueOf(list, "Tint", 4);
    EXPECT_EQ(beyond.Name, "Tint");
    EXPECT_EQ(beyond.ValueText, "");
}

TEST(PropertyValues, UndeclaredStructIsUnknown) {
    Block block;
    P(block.builder, block.data).Struct("Thing", "Foo", {1, 2, 3}).End();
    qrx::unreal::TUTPropertyList& list = block.Read();
    // Without a known layout for Foo, the three bytes are not shown and the property's own name is
    // replaced as well.
    const qrx::unreal::TUTPropertyValue v = ValueOf(list, "Thing");
    EXPECT_EQ(v.Name, "unknown");
    EXPECT_EQ(v.Type, qrx::unreal::kPropertyUnknown);
    EXPECT_EQ(v.ValueText, "0");
    EXPECT_EQ(v.Variant, qrx::unreal::TUTVariant(uint8_t{0}));
}

TEST(PropertyValues, InvalidPropertyFormatsAsZero) {
    const qrx::unreal::TUTPropertyValue v = qrx::unreal::GetPropertyValue(qrx::unreal::TUTProperty{});
    EXPECT_EQ(v.Name, "");
    EXPECT_EQ(v.Type, 0);
    EXPECT_EQ(v.ValueText, "0");
    // Here the variant is the text 0, unlike the zero byte that an undeclared struct gives.
    EXPECT_EQ(v.Variant, qrx::unreal::TUTVariant(std::string("0")));
}

}  // namespace
