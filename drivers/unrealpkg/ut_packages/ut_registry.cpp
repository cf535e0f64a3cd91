// The tables that tell the package reader which object class decodes which
// Unreal class, which enumerations it knows by heart, and who walks structs.
//
// To add a class, put it here: include its header and add one row
// {"UnrealClassName", &MakeObject<TUTObjectClassYours>} to kClassTable (the
// name in any letter case; an empty name stands for exports that are classes
// themselves). A name without a row reads as a plain TUTObject.
#include "ut_registry.h"

#include <algorithm>
#include <array>
#include <unordered_map>

#include "ut_fonts.h"
#include "ut_geom_mesh.h"
#include "ut_geom_model.h"
#include "ut_geom_skeletal.h"
#include "ut_lookup.h"
#include "ut_objects.h"
#include "ut_script_structs.h"
#include "ut_sounds.h"
#include "ut_text.h"
#include "ut_textures.h"

namespace qrx::unreal {

namespace {

// One row of the built-in table. Both fields can be set up at compile time, so the table costs no
// allocation before the registry copies it.
struct ClassRow {
    std::string_view name;
    TUTObjectFactory objectClass;
};

// Rows in registration order.
const ClassRow kClassTable[] = {
    {"Palette", &MakeObject<TUTObjectClassPalette>},
    {"Font", &MakeObject<TUTObjectClassFont>},
    {"Texture", &MakeObject<TUTObjectClassTexture>},
    {"FireTexture", &MakeObject<TUTObjectClassFireTexture>},
    {"IceTexture", &MakeObject<TUTObjectClassTexture>},
    {"WaterTexture", &MakeObject<TUTObjectClassTexture>},
    {"WaveTexture", &MakeObject<TUTObjectClassTexture>},
    {"WetTexture", &MakeObject<TUTObjectClassTexture>},
    {"ScriptedTexture", &MakeObject<TUTObjectClassTexture>},
    {"Primitive", &MakeObject<TUTObjectClassPrimitive>},
    {"Mesh", &MakeObject<TUTObjectClassMesh>},
    {"LodMesh", &MakeObject<TUTObjectClassLodMesh>},
    {"SkeletalMesh", &MakeObject<TUTObjectClassSkeletalMesh>},
    {"Animation", &MakeObject<TUTObjectClassAnimation>},
    {"Brush", &MakeObject<TUTObjectClassBrush>},
    {"Mover", &MakeObject<TUTObjectClassMover>},
    {"Model", &MakeObject<TUTObjectClassModel>},
    {"Polys", &MakeObject<TUTObjectClassPolys>},
    {"Sound", &MakeObject<TUTObjectClassSound>},
    {"Music", &MakeObject<TUTObjectClassMusic>},
    {"", &MakeObject<TUTObjectClassClass>},
    {"TextBuffer", &MakeObject<TUTObjectClassTextBuffer>},
    {"Field", &MakeObject<TUTObjectClassField>},
    {"Const", &MakeObject<TUTObjectClassConst>},
    {"Enum", &MakeObject<TUTObjectClassEnum>},
    {"Property", &MakeObject<TUTObjectClassProperty>},
    {"ByteProperty", &MakeObject<TUTObjectClassByteProperty>},
    {"IntProperty", &MakeObject<TUTObjectClassIntProperty>},
    {"BoolProperty", &MakeObject<TUTObjectClassBoolProperty>},
    {"FloatProperty", &MakeObject<TUTObjectClassFloatProperty>},
    {"ObjectProperty", &MakeObject<TUTObjectClassObjectProperty>},
    {"ClassProperty", &MakeObject<TUTObjectClassClassProperty>},
    {"NameProperty", &MakeObject<TUTObjectClassNameProperty>},
    {"StructProperty", &MakeObject<TUTObjectClassStructProperty>},
    {"StrProperty", &MakeObject<TUTObjectClassStrProperty>},
    {"ArrayProperty", &MakeObject<TUTObjectClassArrayProperty>},
    {"FixedArrayProperty", &MakeObject<TUTObjectClassFixedArrayProperty>},
    {"MapProperty", &MakeObject<TUTObjectClassMapProperty>},
    {"StringProperty", &MakeObject<TUTObjectClassStringProperty>},
    {"Struct", &MakeObject<TUTObjectClassStruct>},
    {"Function", &MakeObject<TUTObjectClassFunction>},
    {"State", &MakeObject<TUTObjectClassState>},
    {"Class", &MakeObject<TUTObjectClassClass>},
    {"Package", &MakeObject<TUTObject>},
    {"LevelBase", &MakeObject<TUTObjectClassLevelBase>},
    {"Level", &MakeObject<TUTObjectClassLevel>},
};

// A value is its position in the list, so entries must keep their order and gaps cannot be left
// out: ESheerAxis 3 reads "SHEER_YX". The array's size is part of its type, so a fourth
// enumeration also needs the 3 raised.
const std::array<TKnownEnumValues, 3> kKnownEnums = {{
    {"ESheerAxis", {"SHEER_None", "SHEER_XY", "SHEER_XZ", "SHEER_YX", "SHEER_YZ", "SHEER_ZX", "SHEER_ZY"}},
    {"EDropType",
     {"DROP_FixedDepth", "DROP_PhaseSpot", "DROP_ShallowSpot", "DROP_HalfAmpl", "DROP_RandomMover",
      "DROP_FixedRandomMover", "DROP_WhirlyThing", "DROP_BigWhirly", "DROP_HorizontalLine", "DROP_VerticalLine",
      "DROP_DiagonalLine1", "DROP_DiagonalLine2", "DROP_HorizontalOsc", "DROP_VerticalOsc", "DROP_DiagonalOsc1",
      "DROP_DiagonalOsc2", "DROP_RainDrops", "DROP_AreaClamp", "DROP_LeakyTap", "DROP_DrippyTap"}},
    // Value 20 keeps the leading comma it has always been stored with.
    {"ESparkType",
     {"SPARK_Burn", "SPARK_Sparkle", "SPARK_Pulse", "SPARK_Signal", "SPARK_Blaze", "SPARK_OzHasSpoken",
      "SPARK_Cone", "SPARK_BlazeRight", "SPARK_BlazeLeft", "SPARK_Cylinder", "SPARK_Cylinder3D", "SPARK_Lissajous",
      "SPARK_Jugglers", "SPARK_Emit", "SPARK_Fountain", "SPARK_Flocks", "SPARK_Eels", "SPARK_Organic",
      "SPARK_WanderOrganic", "SPARK_RandomCloud", ",SPARK_CustomCloud", "SPARK_LocalCloud", "SPARK_Starts",
      "SPARK_LineLightning", "SPARK_RampLightning", "SPARK_SphereLightning", "SPARK_Wheel", "SPARK_Gametes",
      "SPARK_Sprinkler"}},
}};

// Struct walk and enumeration resolution over script declarations.
const TUTLookup kLookup = {&WalkStruct, &ResolveEnumValue};

// The registry as filled at load time: records in order, and their positions by name.
struct Registry {
    // Rows are replaced in place and not removed, which keeps the positions held in byName valid.
    std::vector<TUTClassRegistry> records;
    // Keys are lower case, so any lookup has to lower its name first.
    std::unordered_map<std::string, std::size_t> byName;

    // The built-in rows go through the same path as later registrations, so if a name stood twice
    // in the table the later row would win.
    Registry() {
        for (const ClassRow& row : kClassTable) Register(row.name, row.objectClass);
    }

    // A name already present keeps its position and gets the new factory. A new name goes to the
    // end. "Mesh" and "MESH" both become "mesh" and share one record.
    void Register(std::string_view name, TUTObjectFactory objectClass) {
        std::string key = LowerAscii(name);
        const auto found = byName.find(key);
        if (found != byName.end()) {
            records[found->second].ObjectClass = objectClass;
            return;
        }
        // The size before the append is the index the new record is about to get. This line must
        // come before the push_back, which moves the key away and changes the size.
        byName.emplace(key, records.size());
        records.push_back({std::move(key), objectClass});
    }
};

// Built on the first call, so code that registers classes while other files are still initialising
// finds the built-in rows in place and its own row is not overwritten by them later.
Registry& TheRegistry() {
    static Registry registry;
    return registry;
}

}  // namespace

// Affects lookups made from now on; a factory that a caller has already fetched stays the old one.
// There is no lock here, so register before other threads start looking names up.
void RegisterObjectClass(std::string_view name, TUTObjectFactory objectClass) {
    TheRegistry().Register(name, objectClass);
}

// Returns the factory and not an object; the caller runs it with a package and an export index.
// The empty name is an ordinary key and finds the row for exports that are classes themselves.
TUTObjectFactory GetObjectClass(std::string_view name) {
    const Registry& registry = TheRegistry();
    const auto found = registry.byName.find(LowerAscii(name));
    return found == registry.byName.end() ? &MakeObject<TUTObject> : registry.records[found->second].ObjectClass;
}

// Scans the short table and lets the first matching name decide. An unknown enumeration and a
// value outside the list both give an empty string, so the caller cannot tell them apart.
std::string GetKnownEnumValue(std::string_view enumName, int64_t value) {
    for (const TKnownEnumValues& known : kKnownEnums) {
        if (!EqualsIgnoreCase(known.Name, enumName)) continue;
        // The size is converted to the signed type so that a negative value is compared as
        // negative. EDropType has 20 names: 19 gives "DROP_DrippyTap" and 20 gives an empty
        // string.
        if (value < 0 || value >= static_cast<int64_t>(known.Values.size())) return {};
        return std::string(known.Values[static_cast<std::size_t>(value)]);
    }
    return {};
}

// The table has static lifetime, so callers may keep the reference. Both of its entries are set
// here.
const TUTLookup& Lookup() { return kLookup; }

}  // namespace qrx::unreal
