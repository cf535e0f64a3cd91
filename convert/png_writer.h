// PNG encoding of a Picture (libpng).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "picture.h"

namespace qrx::convert {

constexpr int kDefaultPngLevel = 1;  // fast zlib: conversion is I/O bound, files stay small

// Encodes the picture: indexed with PLTE (and tRNS up to the transparent
// index), RGBA, or RGB when no pixel is see-through. False with *error set
// on a malformed picture.
bool EncodePng(const Picture& picture, int zlibLevel, std::vector<uint8_t>& out, std::string* error);

}  // namespace qrx::convert
