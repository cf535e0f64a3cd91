// The default driver's formats, in order, and what the dispatcher, the
// catalogue and the tests ask of them.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "format.h"
#include "qrx5drv_driver.h"

namespace qrx::multiformat {

inline constexpr int32_t kNumVersion = 10710;

const qrx::DriverIdentity& Identity();

// Every format, in the order of format_list.h.
std::span<const Format* const> Formats();

// The format of that name, or null.
const Format* FormatNamed(std::string_view name);

// An extension that several formats claim: a file goes to the first of them
// whose signature it holds (or that has none), and a refusal names them all.
struct SharedExtension {
    std::string_view extension;
    Refusal refusal;
};
std::span<const SharedExtension> SharedExtensions();
const SharedExtension* FindShared(std::string_view extension);

// How many leading bytes the signature test looks at.
inline constexpr std::size_t kSniffSize = 127;

// A signature with the format it belongs to, in the order they are tried.
struct SignatureRoute {
    const Signature* signature;
    const Format* format;
};
const std::vector<SignatureRoute>& SignatureOrder();

// Whether head holds the signature's bytes at its offset.
bool Matches(const Signature& signature, std::span<const uint8_t> head);
// The format of the first signature that the leading bytes match, or null.
// head holds kSniffSize bytes, zero past the end of a shorter file.
const Format* MatchSignature(std::span<const uint8_t> head);
// Whether any of the format's signatures matches head.
bool HoldsSignature(const Format& format, std::span<const uint8_t> head);

// The formats that claim an upper-case extension, in list order.
std::vector<const Format*> FormatsFor(std::string_view extension);
// Whether a format claims the extension without its signature.
bool ClaimedUnseen(std::string_view extension);

}  // namespace qrx::multiformat
