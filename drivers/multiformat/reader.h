// What every reader of the default driver works with: the two reader kinds,
// the archive it lists into, and the small steps all readers share.
//
// A named reader takes the file name and opens the file itself (OpenNamed);
// a continuing reader works on the archive ReadFormat already opened
// (State().archive) and seeks from offset 0 where it needs to.
//
// On success a reader queues its entries with qrx::AddEntry, calls Listed()
// and returns the count. On refusal it returns kCannotOpen, Refuse(...) for
// wrong content (-3 with ErrorInfo) or Missing(...) for a companion file
// (-4). ReadFormat closes the archive and drops queued entries after any
// refusal, so readers need not clean up.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "qrx5drv_driver.h"

namespace mf {

using NamedReader = int32_t (*)(const std::string& fileName);
using ContinuingReader = int32_t (*)();

// The module's open archive.
inline qrx::FileReader& Archive() { return qrx::State().archive; }

// Opens fileName as the module's archive; false when it cannot be opened.
bool OpenNamed(const std::string& fileName);

// -3 with ErrorInfo: the format the file claimed and the games that use it.
int32_t Refuse(std::string_view format, std::string_view games);
// -4 with ErrorInfo naming the missing companion file.
int32_t Missing(std::string_view format, std::string_view companion);

// Fills CurrentDriverInfo for the open archive and returns the number of
// entries queued by this listing.
int32_t Listed(std::string_view format, std::string_view separator, bool slashNames = false,
               bool extractByDriver = false);

// True when count records of recordSize bytes fit between the archive's
// current position and its end (checked by division, so it cannot overflow).
// A directory may end at the end of the file but never begin beyond it, even
// an empty one: the file layer reads zeros there, which look like a count of 0.
bool CountFits(int64_t count, int64_t recordSize);
bool CountFitsFrom(int64_t position, int64_t count, int64_t recordSize);

// True when the reads so far ran past the end of the archive, so that some of
// what they gave is the file layer's zeros (a header or record cut short).
bool ReadPastEnd();
bool ReadPastEnd(const qrx::FileReader& file);

// Reports round(i * 100 / count) as every reader does, once per entry.
void ProgressEach(int64_t i, int64_t count);

// Backslash and slash, the two separators readers put into names.
inline constexpr std::string_view kBackslash = "\\";
inline constexpr std::string_view kSlash = "/";

}  // namespace mf
