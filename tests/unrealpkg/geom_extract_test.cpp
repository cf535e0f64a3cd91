// Geometry objects through the driver: each class name gets its reader, each
// object decodes and is extracted as its stored bytes, and a damaged mesh
// makes the extraction fail instead of writing anything.
#include <gtest/gtest.h>

#include <functional>
#include <typeindex>
#include <typeinfo>

#include "driver_loader.h"
#include "temp_dir.h"
#include "unreal_geom_fixtures.h"
#include "ut_errors.h"
#include "ut_geom_mesh.h"
#include "ut_geom_model.h"
#include "ut_geom_skeletal.h"

namespace {

using namespace qrx::test;
using namespace qrx::test::unreal;
using geom::MeshOptions;
using geom::Names;

// Package header and object bodies must be built for the same version, because the readers choose
// mesh, model and level layouts by the version of the package.
constexpr int kVersion = 66;

// One row ties a class name in the package to the C++ type expected for it and to the function
// that writes its object data.
struct GeomExport {
    const char* className;
    // A type_index can be copied and compared, so it can sit in a vector row, which a type_info
    // object cannot.
    std::type_index objectClass;
    // The last argument is the position the builder passes in when it asks for the bytes. The mesh
    // rows hand it on to their writers; the others ignore it.
    std::function<void(Bytes& w, const Names& n, int64_t at)> body;
};

// The order of rows matters: BuildPackage exports them in this order, and the first test matches
// export i and listed entry i with row i. A class added here is also put through the shortening
// test.
std::vector<GeomExport> Exports() {
    // The mesh rows capture these default options by value, since their functions run after this
    // local is gone.
    const MeshOptions m;
    return {
        {"Primitive", typeid(qrx::unreal::TUTObjectClassPrimitive),
         [](Bytes& w, const Names& n, int64_t) { geom::NoProperties(w, n); geom::PrimitivePart(w, kVersion); }},
        {"Mesh", typeid(qrx::unreal::TUTObjectClassMesh),
         [m](Bytes& w, const Names& n, int64_t at) { geom::MeshData(w, kVersion, n, m, at); }},
        {"LodMesh", typeid(qrx::unreal::TUTObjectClassLodMesh),
         [m](Bytes& w, const Names& n, int64_t at) { geom::LodMeshData(w, kVersion, n, m, at); }},
        {"SkeletalMesh", typeid(qrx::unreal::TUTObjectClassSkeletalMesh),
         [m](Bytes& w, const Names& n, int64_t at) { geom::SkeletalMeshData(w, kVersion, n, m, at); }},
        {"Animation", typeid(qrx::unreal::TUTObjectClassAnimation),
         [](Bytes& w, const Names& n, int64_t) { geom::AnimationData(w, n); }},
        {"Polys", typeid(qrx::unreal::TUTObjectClassPolys),
         [](Bytes& w, const Names& n, int64_t) { geom::PolysData(w, n, 0x10, 0xFFFF); }},
        {"Model", typeid(qrx::unreal::TUTObjectClassModel),
         [](Bytes& w, const Names& n, int64_t) { geom::ModelData(w, kVersion, n); }},
        {"LevelBase", typeid(qrx::unreal::TUTObjectClassLevelBase),
         [](Bytes& w, const Names& n, int64_t) { geom::LevelBaseData(w, n); }},
        {"Level", typeid(qrx::unreal::TUTObjectClassLevel),
         [](Bytes& w, const Names& n, int64_t) { geom::LevelData(w, kVersion, n); }},
        {"Brush", typeid(qrx::unreal::TUTObjectClassBrush),
         [](Bytes& w, const Names& n, int64_t) { geom::NoProperties(w, n); }},
        {"Mover", typeid(qrx::unreal::TUTObjectClassMover),
         [](Bytes& w, const Names& n, int64_t) { geom::NoProperties(w, n); }},
    };
}

// Names are added once, before any export, and go into the same builder that writes the package,
// so the name indexes used by the bodies belong to this file.
std::string BuildPackage(const TempDir& dir, const std::vector<GeomExport>& exports) {
    PackageBuilder p(kVersion);
    const Names names = geom::AddNames(p);
    for (const GeomExport& e : exports) {
        // The callback owns copies of the names and the body, so it does not depend on the loop
        // variable. A "Mesh" row becomes the export SomeMesh.
        p.Export(p.ImportClass("Engine", e.className), std::string("Some") + e.className,
                 [names, body = e.body](int64_t at) {
                     Bytes w;
                     body(w, names, at);
                     return w.bytes();
                 });
    }
    const std::string path = dir / "Geometry.utx";
    WriteFile(path, p.Build());
    return path;
}

// Checks the same package in two ways: first by decoding each export directly, then by extracting
// through the driver and comparing bytes.
TEST(GeomExtract, EachClassDecodesAndIsWrittenAsStored) {
    TempDir dir;
    const std::vector<GeomExport> exports = Exports();
    const std::string path = BuildPackage(dir, exports);

    qrx::unreal::TUTPackage package(path);
    for (std::size_t i = 0; i < exports.size(); ++i) {
        qrx::unreal::TUTObject& object = package.GetExport(static_cast<int32_t>(i))->GetObject();
        // typeid on a reference gives the dynamic type, so falling back to a more general reader
        // would be noticed even if it managed to decode the data.
        EXPECT_EQ(std::type_index(typeid(object)), exports[i].objectClass) << exports[i].className;
        object.ReadObject(true);
        EXPECT_TRUE(object.IsInterpreted()) << exports[i].className;
        object.ReleaseObject();
    }

    const std::vector<uint8_t> file = ReadFile(path);
    Driver driver("unrealpkg");
    const std::vector<Entry> entries = driver.List(path);
    // An ASSERT is needed because the loop indexes entries by row number and would run past the
    // end of a shorter list.
    ASSERT_EQ(entries.size(), exports.size());
    for (std::size_t i = 0; i < exports.size(); ++i) {
        const Entry& entry = entries[i];
        EXPECT_EQ(entry.name, std::string("Some") + exports[i].className + "." + exports[i].className);
        const std::string out = dir / (std::to_string(i) + ".out");
        ASSERT_TRUE(driver.ExtractFile(out, entry)) << entry.name;
        // Offset and size refer to the package file itself: an entry at offset 100 with size 20
        // must equal bytes 100 to 119.
        const std::vector<uint8_t> stored(file.begin() + entry.offset, file.begin() + entry.offset + entry.size);
        EXPECT_EQ(ReadFile(out), stored) << entry.name;
    }
    driver.CloseFormat();
}

// Every byte belongs to some field: an object cut anywhere before its end
// fails to decode, for every class.
TEST(GeomDecode, EveryShortenedObjectFails) {
    for (const GeomExport& e : Exports()) {
        TempDir dir;
        PackageBuilder p(kVersion);
        const Names names = geom::AddNames(p);
        const int32_t cls = p.ImportClass("Engine", e.className);
        Bytes whole;
        // This first writing only serves to learn the full length, so any position will do.
        e.body(whole, names, 0);
        // For a 40-byte object this makes cuts of 1 to 39 bytes. The full length is left out
        // because it would decode. Export i therefore holds i + 1 bytes, which the failure message
        // below relies on.
        for (std::size_t cut = 1; cut < whole.size(); ++cut) {
            // The body is written again at the export's real position and only then trimmed, so
            // the missing tail is the only damage. All exports may share a name because they are
            // fetched by index.
            p.Export(cls, "Cut", [names, body = e.body, cut](int64_t at) {
                Bytes w;
                body(w, names, at);
                std::vector<uint8_t> bytes = w.bytes();
                bytes.resize(cut);
                return bytes;
            });
        }
        const std::string path = dir / "Cut.utx";
        WriteFile(path, p.Build());
        qrx::unreal::TUTPackage package(path);
        for (int32_t i = 0; i < package.ExportCount(); ++i) {
            qrx::unreal::TUTObject& object = package.GetExport(i)->GetObject();
            EXPECT_THROW(object.ReadObject(true), qrx::unreal::TUTError)
                << e.className << " cut to " << i + 1 << " bytes";
            object.ReleaseObject();
        }
    }
}

// The damage lies inside the object data, so listing must still return both entries and only the
// extraction may fail.
TEST(GeomExtract, DamagedGeometryIsNotExtracted) {
    TempDir dir;
    MeshOptions huge;
    // Claims 67108864 triangles in an object that holds nowhere near that many bytes.
    huge.triangleCount = 1 << 26;
    const std::vector<GeomExport> exports = {
        {"LodMesh", typeid(qrx::unreal::TUTObjectClassLodMesh),
         [huge](Bytes& w, const Names& n, int64_t at) { geom::LodMeshData(w, kVersion, n, huge, at); }},
        {"Polys", typeid(qrx::unreal::TUTObjectClassPolys),
         [](Bytes& w, const Names& n, int64_t) { geom::PolysData(w, n, 0, 0, 0x7FFFFFFF); }},
    };
    const std::string path = BuildPackage(dir, exports);

    Driver driver("unrealpkg");
    const std::vector<Entry> entries = driver.List(path);
    ASSERT_EQ(entries.size(), exports.size());
    for (const Entry& entry : entries) {
        const std::string out = dir / (entry.name + ".out");
        EXPECT_FALSE(driver.ExtractFile(out, entry)) << entry.name;
        // A false result alone would not rule out an empty or half-written file left behind.
        EXPECT_FALSE(std::filesystem::exists(out)) << entry.name;
    }
    driver.CloseFormat();
}

}  // namespace
