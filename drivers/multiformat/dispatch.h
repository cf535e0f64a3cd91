// Choosing a format for a file: by its leading bytes, then by its extension.
#pragma once

#include <string>

#include "format.h"

namespace qrx::multiformat {

// The body of ReadFormat once the callback is stored and 0 reported.
int32_t ListFile(const std::string& fileName, bool deep);

// The body of IsFormat; changes no module state.
bool ClaimsFile(const std::string& fileName, bool deep);

// Lists the file with this format's reader alone, as the dispatcher would
// once it had chosen the format.
int32_t ListAs(const Format& format, const std::string& fileName);

// The format of the listing ExtractFile works on, or null.
const Format* ListedFormat();

}  // namespace qrx::multiformat
