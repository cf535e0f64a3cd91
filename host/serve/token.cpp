/*
 * Makes the server's access token from kernel randomness and checks a presented one against it; an
 * empty string stands for no token and matches nothing.
 */
#include "token.h"

#include <sys/random.h>

#include <cerrno>
#include <cstdint>

namespace qrx::host::serve {

namespace {
constexpr std::size_t kTokenBytes = 16;
}  // namespace

std::string MakeToken() {
    uint8_t bytes[kTokenBytes];
    std::size_t got = 0;
    // A short read or a signal resumes at got; other failures give up with an empty string.
    while (got < sizeof bytes) {
        const ssize_t n = ::getrandom(bytes + got, sizeof bytes - got, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return {};
        got += static_cast<std::size_t>(n);
    }
    static constexpr char kHex[] = "0123456789abcdef";
    std::string token;
    for (const uint8_t b : bytes) {
        // High digit first: 0x3A becomes 3a.
        token += kHex[b >> 4];
        token += kHex[b & 0xF];
    }
    return token;
}

bool SameToken(std::string_view given, std::string_view token) {
    if (given.size() != token.size() || token.empty()) return false;
    unsigned char difference = 0;
    for (std::size_t i = 0; i < token.size(); ++i) {
        difference |= static_cast<unsigned char>(given[i] ^ token[i]);
    }
    return difference == 0;
}

}  // namespace qrx::host::serve
