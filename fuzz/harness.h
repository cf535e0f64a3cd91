// One hostile input run through a driver's exports as a host would run it.
// Shared by the libFuzzer targets and the regression test that replays
// every reproducer through the built plug-ins.
//
// Input layout: line 1 the file's extension (a leading "-" asks for
// recognition by extension only), line 2 the extension of a companion file
// (may be empty), then the file's bytes; when a companion extension is
// given, the bytes after the marker below are the companion's.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "qrx5drv_data.h"

namespace qrx::fuzz {

inline constexpr std::string_view kCompanionMarker = "\nQRX-COMPANION\n";

struct Input {
    std::string extension;
    bool deep = true;
    std::string companionExtension;
    std::string content;
    std::string companion;
};

Input ParseInput(std::span<const uint8_t> data);
std::string SerializeInput(const Input& input);

struct Exports {
    IsFormatFn isFormat;
    ReadFormatFn readFormat;
    GetEntryFn getEntry;
    ExtractFileFn extractFile;
    CloseFormatFn closeFormat;
};

// Writes the input under folder, lists it, extracts each entry (at most
// maxExtract) and closes; then removes everything it wrote.
void RunOnce(const Exports& exports, const Input& input, const std::string& folder, int maxExtract = 64);

}  // namespace qrx::fuzz
