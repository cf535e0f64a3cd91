// Packed vertex positions of vertex-animated meshes. Older packages store a
// vertex in 4 bytes (11, 11 and 10 bits), newer ones may use 8 bytes (three
// 16-bit fields and 16 unused bits); both are fixed point with a signed range.
#pragma once

#include <cstdint>

#include "ut_structs.h"

namespace qrx::unreal {

constexpr int64_t kPackedVertexSize4 = 4;
constexpr int64_t kPackedVertexSize8 = 8;

TUTVector DecodePackedVertex4(uint32_t packed);
TUTVector DecodePackedVertex8(uint64_t packed);

// Bytes per stored vertex: 8 only when the recorded end of the vertex list
// lies exactly 8 bytes per vertex after the list's first byte, else 4.
int64_t PackedVertexSize(int32_t count, int64_t vertexEnd, int64_t listStart);

}  // namespace qrx::unreal
