// The secret a browser shows on every request to the local server.
#pragma once

#include <string>
#include <string_view>

namespace qrx::host::serve {

// 128 random bits from the kernel as 32 hexadecimal digits; empty when the
// kernel gives none (the server then refuses to start).
std::string MakeToken();

// Compares in time that depends on the lengths only, so a caller cannot
// learn the token a byte at a time from how fast it is refused.
bool SameToken(std::string_view given, std::string_view token);

}  // namespace qrx::host::serve
