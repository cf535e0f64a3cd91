/*
 * Declares the WAD3 pair for the conversion table, which passes dataX as type and dataY as
 * compression.
 */
#pragma once

#include "converter.h"

namespace qrx::convert {

bool HalfLifeWadAccepts(std::string_view entryName, int32_t type, int32_t compression);
ConvertResult ConvertHalfLifeWad(const ConvertInput& input);

}  // namespace qrx::convert
