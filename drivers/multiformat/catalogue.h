// The default driver's identity and its catalogue: the format slots shown to
// the user, and the signature and extension tables that recognise files and
// choose their readers.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "qrx5drv_driver.h"
#include "reader.h"

namespace mf {

inline constexpr int32_t kNumVersion = 10710;

const qrx::DriverIdentity& Identity();

// The reader a table row hands the file to: a continuing reader gets the
// file already open, a named reader gets its name. Both null: not built yet.
struct ReaderRef {
    ContinuingReader continuing = nullptr;
    NamedReader named = nullptr;
    bool Present() const { return continuing || named; }
};

constexpr ReaderRef Continuing(ContinuingReader reader) { return {reader, nullptr}; }
constexpr ReaderRef Named(NamedReader reader) { return {nullptr, reader}; }

// A file matches when its leading bytes begin with `bytes`.
struct Signature {
    std::string_view bytes;
    ReaderRef reader;
    std::size_t offset = 0;  // where in the leading bytes the signature sits
};

struct ExtensionRoute {
    std::string_view extension;  // upper case, no dot
    NamedReader reader;
};

// The second-level dispatchers pick a continuing reader by the first four
// bytes; an empty magic matches any file.
struct MagicRoute {
    std::string_view magic;
    ContinuingReader reader;
};

// How many leading bytes the signature test looks at.
inline constexpr std::size_t kSniffSize = 127;

std::span<const Signature> Signatures();
std::span<const ExtensionRoute> ExtensionRoutes();
std::span<const MagicRoute> GobRoutes();
std::span<const MagicRoute> PakRoutes();
std::span<const MagicRoute> WadRoutes();

// Formats with no signature: with Deep set they are claimed by extension.
std::span<const std::string_view> UnsignedExtensions();

// The reader for an upper-case extension, or null when the driver has none.
NamedReader ReaderForExtension(std::string_view extension);
// Whether head begins with the signature's bytes, reader or not.
bool Matches(const Signature& signature, std::span<const uint8_t> head);
// The first signature with a reader that the leading bytes match, or null.
// head holds kSniffSize bytes, zero past the end of a shorter file.
const Signature* MatchSignature(std::span<const uint8_t> head);

}  // namespace mf
