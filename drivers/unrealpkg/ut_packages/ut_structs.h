// Engine value records shared by the object classes.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace qrx::unreal {

using TUTGuid = std::array<uint8_t, 16>;

struct TUTVector {
    float X = 0;
    float Y = 0;
    float Z = 0;
};

struct TUTRotator {
    int32_t Pitch = 0;
    int32_t Yaw = 0;
    int32_t Roll = 0;
};

struct TUTPlane {
    float X = 0;
    float Y = 0;
    float Z = 0;
    float W = 0;
};

struct TUTBox {
    TUTVector Min;
    TUTVector Max;
    uint8_t IsValid = 0;
};

struct TUTSphere {
    TUTVector Center;
    float Radius = -1;  // packages before version 62 store none
};

struct TUTCoords {
    TUTVector Origin;
    TUTVector XAxis;
    TUTVector YAxis;
    TUTVector ZAxis;
};

// A pair of texts: a font's character and its replacement, or a level's map entry.
struct TUT_Struct_Map {
    std::string Key;
    std::string Value;
};

}  // namespace qrx::unreal
