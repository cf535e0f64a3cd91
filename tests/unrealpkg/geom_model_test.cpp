// Polygon lists, BSP models and levels: pan values, the version rules of
// models and levels, and counts that cannot fit.
#include <gtest/gtest.h>

#include "unreal_geom_fixtures.h"
#include "ut_errors.h"
#include "ut_geom_model.h"

namespace {

using namespace qrx::test::unreal;
using geom::Names;
using geom::SingleObject;

// A stored pan above 32768 has 65536 subtracted: 0xFFFF is 65535 - 65536 = -1, and 0x8001 is 32769
// - 65536 = -32767.
TEST(Polys, PanValuesAbove32768AreNegative) {
    struct Case {
        uint16_t stored;
        // Needs more than 16 bits, since 0x8000 stays at +32768. A plain cast to a signed 16-bit
        // type would turn it into -32768.
        int32_t value;
    };
    const Case cases[] = {{0xFFFF, -1}, {0x8001, -32767}, {0x8000, 32768}, {0x7FFF, 32767}, {0, 0}};
    for (const Case& c : cases) {
        SingleObject one(69, "Polys",
                         [c](Bytes& w, const Names& n, int64_t) { geom::PolysData(w, n, c.stored, 0x8001); });
        const auto& polys = one.Read<qrx::unreal::TUTObjectClassPolys>();
        ASSERT_EQ(polys.Polygons().size(), 1u) << c.stored;
        const qrx::unreal::TUT_Struct_Polygon& polygon = polys.Polygons()[0];
        EXPECT_EQ(polygon.PanU, c.value) << c.stored;
        // V is stored as 0x8001 in all cases, so it must not follow the changing U.
        EXPECT_EQ(polygon.PanV, -32767);
        ASSERT_EQ(polygon.Vertices.size(), 2u);
        EXPECT_EQ(polygon.Vertices[1].X, 4.0f);
        EXPECT_EQ(polygon.Normal.Z, 1.0f);
        EXPECT_EQ(polygon.TextureV.Y, 1.0f);
        EXPECT_EQ(polygon.Flags, 0x40u);
        EXPECT_EQ(polygon.References[1], -1);
        EXPECT_EQ(polygon.References[3], 2);
    }
}

TEST(Polys, CountThatCannotFitFailsTheRead) {
    // The polygon count is a plain 32-bit number, so it can claim billions.
    for (uint32_t count : {0x7FFFFFFFu, 0xFFFFFFFFu, 2u}) {
        // The body holds one polygon whatever the count says. A count of 2 is thus the smallest
        // overrun, running out in the second polygon, while 0xFFFFFFFF must not be taken as -1 and
        // pass for an empty list.
        SingleObject one(69, "Polys", [count](Bytes& w, const Names& n, int64_t) { geom::PolysData(w, n, 0, 0, count); });
        EXPECT_THROW(one.Read<qrx::unreal::TUTObjectClassPolys>(), qrx::unreal::TUTStreamReadError) << count;
    }
}

// The polys reference and the flags come after the version-dependent part, so they double as a
// check that the right number of bytes was read before them.
TEST(Model, VersionsDecideTheBspListsAndTheZoneFloat) {
    struct Case {
        int version;
        int32_t zoneCount;
        int32_t keptValue;
    };
    // 61 has only the lists from the polys reference on; 62 zones carry a float, 63 zones do not.
    const Case cases[] = {{61, 0, 0}, {62, 1, 123}, {63, 1, 123}, {69, 1, 123}};
    // At 61 zone count and kept value are not in the data and stay 0. From 62 on the results are
    // equal although the zone layout differs, so a float wrongly read or skipped would disturb the
    // values that follow.
    for (const Case& c : cases) {
        SingleObject one(static_cast<uint16_t>(c.version), "Model",
                         [c](Bytes& w, const Names& n, int64_t) { geom::ModelData(w, c.version, n); });
        const auto& model = one.Read<qrx::unreal::TUTObjectClassModel>();
        SCOPED_TRACE(c.version);
        EXPECT_EQ(model.BoundingSphere().Radius, c.version >= 62 ? 13.0f : -1.0f);
        EXPECT_EQ(model.ZoneCount(), c.zoneCount);
        EXPECT_EQ(model.KeptValue(), c.keptValue);
        EXPECT_EQ(model.PolysReference(), 5);
        // The two flags differ so that swapping them would show.
        EXPECT_TRUE(model.FirstFlag());
        EXPECT_FALSE(model.SecondFlag());
    }
}

TEST(Level, MapPairsOnlyFromVersion63) {
    for (int version : {62, 63}) {
        SingleObject one(static_cast<uint16_t>(version), "Level",
                         [version](Bytes& w, const Names& n, int64_t) { geom::LevelData(w, version, n); });
        const auto& level = one.Read<qrx::unreal::TUTObjectClassLevel>();
        SCOPED_TRACE(version);
        // A reference of 0 is kept in the list rather than dropped, so positions match the stored
        // ones.
        EXPECT_EQ(level.Actors(), (std::vector<int32_t>{0, 3}));
        const qrx::unreal::TUT_Struct_URL& url = level.URL();
        EXPECT_EQ(url.Protocol, "unreal");
        EXPECT_EQ(url.Host, "");
        EXPECT_EQ(url.Map, "DM-Test");
        EXPECT_EQ(url.Options, std::vector<std::string>{"Game"});
        EXPECT_EQ(url.Portal, "");
        EXPECT_EQ(url.Port, 7777);
        EXPECT_TRUE(url.Valid);
        EXPECT_EQ(level.ModelReference(), 4);
        EXPECT_EQ(level.Reference(), 6);
        EXPECT_EQ(level.FixedReferences()[14], 0);
        // The last of the sixteen entries is the one that differs, which catches a list read one
        // entry short or shifted.
        EXPECT_EQ(level.FixedReferences()[15], -1);
        // At 62 the list must simply stay empty; the missing pairs are no error.
        if (version == 62) {
            EXPECT_TRUE(level.Maps().empty());
        } else {
            ASSERT_EQ(level.Maps().size(), 1u);
            EXPECT_EQ(level.Maps()[0].Key, "a");
            EXPECT_EQ(level.Maps()[0].Value, "b");
        }
    }
}

TEST(LevelBase, ActorCountThatCannotFitFailsTheRead) {
    // Written by hand because the count has to disagree with the data: 0x40000000 actors are
    // claimed and one follows. At four bytes each that is 2^32 bytes, which wraps to 0 in 32 bits,
    // so a size check done in that width would let it through.
    SingleObject one(69, "LevelBase", [](Bytes& w, const Names& n, int64_t) {
        geom::NoProperties(w, n);
        w.u32(0).u32(0x40000000);  // unused, actor count
        Compact(w, 1);
    });
    EXPECT_THROW(one.Read<qrx::unreal::TUTObjectClassLevelBase>(), qrx::unreal::TUTStreamReadError);
}

}  // namespace
