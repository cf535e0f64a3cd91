// Choosing a reader for a file: by its leading bytes, then by its extension,
// and the second-level dispatchers for extensions that several unrelated
// formats share.
#pragma once

#include <cstdint>
#include <string>

namespace mf {

// The body of ReadFormat once the callback is stored and 0 reported.
int32_t ListFile(const std::string& fileName, bool deep);

// The body of IsFormat; changes no module state.
bool ClaimsFile(const std::string& fileName, bool deep);

// Second-level dispatchers (named readers) for GOB, PAK/TLK/X13 and WAD.
int32_t DispatchGob(const std::string& fileName);
int32_t DispatchPak(const std::string& fileName);
int32_t DispatchWad(const std::string& fileName);

}  // namespace mf
