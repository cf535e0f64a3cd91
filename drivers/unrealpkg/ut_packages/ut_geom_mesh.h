// Geometry objects with a bounding volume: the primitive base, the
// vertex-animated mesh (every frame stores every vertex) and the mesh with
// level-of-detail data. Nothing converts them; they are decoded so that
// damaged geometry is noticed before its bytes are extracted.
#pragma once

#include <cstdint>
#include <vector>

#include "ut_geom_records.h"
#include "ut_objects.h"

namespace qrx::unreal {

// Base of the geometry classes: it holds one box and one sphere, read directly after the plain
// object's data. The getters call CheckRead before they hand out a member.
class TUTObjectClassPrimitive : public TUTObject {
public:
    using TUTObject::TUTObject;
    // Overrides in this hierarchy call the same method of their direct base, so a new derived
    // class must do so too, or the inherited members are neither read nor cleared.
    void InitializeObject() override;
    void InterpretObject() override;
    void DoReleaseObject() override;

    // The getter returns a reference into the object, whose contents are reset when the object is
    // initialised again or released. Copy what must outlive that.
    const TUTBox& BoundingBox() const { CheckRead(); return boundingBox_; }
    const TUTSphere& BoundingSphere() const { CheckRead(); return boundingSphere_; }

private:
    // Each class has its own private Reset for its own members; the inherited ones are reached
    // through the base's InitializeObject and DoReleaseObject.
    void Reset();

    TUTBox boundingBox_;
    TUTSphere boundingSphere_;
};

// Adds the vertex, triangle and animation data to the primitive. Counts and lists are kept as
// stored, and no cross-check between them is made while reading.
class TUTObjectClassMesh : public TUTObjectClassPrimitive {
public:
    using TUTObjectClassPrimitive::TUTObjectClassPrimitive;
    void InitializeObject() override;
    void InterpretObject() override;
    void DoReleaseObject() override;

    // Frame f's vertices start at f * FrameVertexCount.
    const std::vector<TUTVector>& Vertices() const { CheckRead(); return vertices_; }
    const std::vector<TUT_Struct_Triangle>& Triangles() const { CheckRead(); return triangles_; }
    const std::vector<TUT_Struct_AnimSeq>& AnimSequences() const { CheckRead(); return animSequences_; }
    const std::vector<TUT_Struct_Connection>& Connections() const { CheckRead(); return connections_; }
    // Separate from the inherited BoundingBox(): both are stored in the data and may differ.
    const TUTBox& MeshBoundingBox() const { CheckRead(); return meshBoundingBox_; }
    const TUTSphere& MeshBoundingSphere() const { CheckRead(); return meshBoundingSphere_; }
    const std::vector<int32_t>& LinkIndexes() const { CheckRead(); return linkIndexes_; }
    const std::vector<int32_t>& Textures() const { CheckRead(); return textures_; }  // raw object references
    const std::vector<TUTBox>& BoundingBoxes() const { CheckRead(); return boundingBoxes_; }
    const std::vector<TUTSphere>& BoundingSpheres() const { CheckRead(); return boundingSpheres_; }
    // Stored on its own, not derived from Vertices().size(). With 100 vertices per frame, frame 3
    // starts at index 300; check that against the list's size before indexing.
    int32_t FrameVertexCount() const { CheckRead(); return frameVertexCount_; }
    int32_t FrameCount() const { CheckRead(); return frameCount_; }
    const TUTVector& Scale() const { CheckRead(); return scale_; }
    const TUTVector& Origin() const { CheckRead(); return origin_; }
    const TUTRotator& Rotation() const { CheckRead(); return rotation_; }
    // Empty for packages below version 65, a single value at 65, and a list of stored length from
    // 66 on.
    const std::vector<float>& TextureLodValues() const { CheckRead(); return textureLodValues_; }

private:
    void Reset();
    // Must run right after the primitive's fields have been read, since it starts at the current
    // position and leaves it at the triangle list.
    void ReadVertices();

    // Already unpacked from the 4-byte or 8-byte stored form, all frames one after another.
    std::vector<TUTVector> vertices_;
    std::vector<TUT_Struct_Triangle> triangles_;
    std::vector<TUT_Struct_AnimSeq> animSequences_;
    std::vector<TUT_Struct_Connection> connections_;
    TUTBox meshBoundingBox_;
    TUTSphere meshBoundingSphere_;
    std::vector<int32_t> linkIndexes_;
    std::vector<int32_t> textures_;
    std::vector<TUTBox> boundingBoxes_;
    std::vector<TUTSphere> boundingSpheres_;
    int32_t frameVertexCount_ = 0;
    int32_t frameCount_ = 0;
    TUTVector scale_;
    TUTVector origin_;
    TUTRotator rotation_;
    std::vector<float> textureLodValues_;
};

// Extends the mesh with faces built from wedges, where a wedge pairs a vertex number with texture
// coordinates. The inherited vertices and triangles are still read and remain available.
class TUTObjectClassLodMesh : public TUTObjectClassMesh {
public:
    using TUTObjectClassMesh::TUTObjectClassMesh;
    void InitializeObject() override;
    void InterpretObject() override;
    void DoReleaseObject() override;

    // A face's wedge numbers come straight from the data and are not checked against Wedges()
    // here.
    const std::vector<TUT_Struct_Face>& Faces() const { CheckRead(); return faces_; }
    const std::vector<TUT_Struct_Wedge>& Wedges() const { CheckRead(); return wedges_; }
    const std::vector<TUT_Struct_Material>& Materials() const { CheckRead(); return materials_; }
    const std::vector<TUT_Struct_Face>& SpecialFaces() const { CheckRead(); return specialFaces_; }
    // Read from the data as it stands, without comparison to the inherited vertex list.
    int32_t ModelVertexCount() const { CheckRead(); return modelVertexCount_; }
    int32_t SpecialVertexCount() const { CheckRead(); return specialVertexCount_; }
    const TUTLodParameters& LodParameters() const { CheckRead(); return lodParameters_; }
    int32_t LastValue() const { CheckRead(); return lastValue_; }

private:
    void Reset();

    std::vector<TUT_Struct_Face> faces_;
    std::vector<TUT_Struct_Wedge> wedges_;
    std::vector<TUT_Struct_Material> materials_;
    // Stored in the same record form as faces_, but in a list of its own after the materials.
    std::vector<TUT_Struct_Face> specialFaces_;
    int32_t modelVertexCount_ = 0;
    int32_t specialVertexCount_ = 0;
    // MinVertices is an integer in the data and held as a float here.
    TUTLodParameters lodParameters_;
    int32_t lastValue_ = 0;
};

}  // namespace qrx::unreal
