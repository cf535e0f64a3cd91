#pragma once

#include "converter.h"

namespace qrx::convert {

// WAD2 lumps: mip textures, pictures, CONCHARS.
bool QuakeWadAccepts(std::string_view entryName, int32_t type, int32_t compression);
ConvertResult ConvertQuakeWad(const ConvertInput& input);

// .lmp pictures of a PAK file.
bool QuakeLmpAccepts(std::string_view entryName, int32_t dataX, int32_t dataY);
ConvertResult ConvertQuakeLmp(const ConvertInput& input);

}  // namespace qrx::convert
