// Level geometry of map packages: polygon lists, BSP models, levels and
// their actor lists, and the brush and mover classes, which add nothing to
// a plain object. All are decoded only to check them before extraction.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "ut_geom_mesh.h"
#include "ut_geom_records.h"
#include "ut_objects.h"
#include "ut_structs.h"

namespace qrx::unreal {

// The decoded polygons are handed out by const reference, so a caller that needs them for longer
// than the object lives must copy them.
class TUTObjectClassPolys : public TUTObject {
public:
    using TUTObject::TUTObject;
    void InitializeObject() override;
    void InterpretObject() override;
    void DoReleaseObject() override;

    const std::vector<TUT_Struct_Polygon>& Polygons() const { CheckRead(); return polygons_; }

private:
    void Reset();

    std::vector<TUT_Struct_Polygon> polygons_;
};

// Keeps only the values outside its lists; the lists are consumed.
class TUTObjectClassModel : public TUTObjectClassPrimitive {
public:
    using TUTObjectClassPrimitive::TUTObjectClassPrimitive;
    void InitializeObject() override;
    void InterpretObject() override;
    void DoReleaseObject() override;

    int32_t KeptValue() const { CheckRead(); return keptValue_; }
    int32_t ZoneCount() const { CheckRead(); return zoneCount_; }
    int32_t PolysReference() const { CheckRead(); return polysReference_; }
    bool FirstFlag() const { CheckRead(); return firstFlag_; }
    bool SecondFlag() const { CheckRead(); return secondFlag_; }

private:
    void Reset();
    // Returns nothing, and the class has no member that holds a list, so code that needs list
    // contents cannot get them from a decoded model.
    void ReadBspLists();

    int32_t keptValue_ = 0;
    int32_t zoneCount_ = 0;
    int32_t polysReference_ = 0;
    bool firstFlag_ = false;
    bool secondFlag_ = false;
};

class TUTObjectClassLevelBase : public TUTObject {
public:
    using TUTObject::TUTObject;
    void InitializeObject() override;
    void InterpretObject() override;
    void DoReleaseObject() override;

    const std::vector<int32_t>& Actors() const { CheckRead(); return actors_; }  // raw object references
    const TUT_Struct_URL& URL() const { CheckRead(); return url_; }

private:
    void Reset();

    // Signed numbers, not pointers: as the enumeration lookup decodes them, 5 is export 4, -5 is
    // import 4 and 0 is no object. Test the sign before using one as an index.
    std::vector<int32_t> actors_;
    TUT_Struct_URL url_;
};

class TUTObjectClassLevel : public TUTObjectClassLevelBase {
public:
    // Public because the return type of FixedReferences depends on it. The size is part of the
    // type, so the array has 16 elements, all zero, even before a read.
    static constexpr std::size_t kFixedReferenceCount = 16;

    using TUTObjectClassLevelBase::TUTObjectClassLevelBase;
    void InitializeObject() override;
    void InterpretObject() override;
    void DoReleaseObject() override;

    int32_t ModelReference() const { CheckRead(); return modelReference_; }
    int32_t Reference() const { CheckRead(); return reference_; }
    const std::array<int32_t, kFixedReferenceCount>& FixedReferences() const { CheckRead(); return fixedReferences_; }
    const std::vector<TUT_Struct_Map>& Maps() const { CheckRead(); return maps_; }

private:
    // Private and non-virtual like the base class's own Reset, so neither can clear the other's
    // fields; clearing a whole level takes both.
    void Reset();

    int32_t modelReference_ = 0;
    int32_t reference_ = 0;
    std::array<int32_t, kFixedReferenceCount> fixedReferences_{};
    std::vector<TUT_Struct_Map> maps_;
};

class TUTObjectClassBrush : public TUTObject {
public:
    using TUTObject::TUTObject;
};

// A dynamic_cast to TUTObjectClassBrush also accepts a mover, so test for the mover first where
// the two must be told apart.
class TUTObjectClassMover : public TUTObjectClassBrush {
public:
    using TUTObjectClassBrush::TUTObjectClassBrush;
};

}  // namespace qrx::unreal
