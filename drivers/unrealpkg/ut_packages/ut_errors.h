// Failures inside the package reader. They carry the message texts the
// driver's callers see; ReadFormat and ExtractFile turn them into result codes.
// Beside its message a failure may carry a detail: why, in a short phrase
// ("name table at 900 lies past the end of the file (64 bytes)"), which the
// driver hands to the host as the reason of its refusal.
#pragma once

#include <stdexcept>
#include <string>
#include <utility>

namespace qrx::unreal {

// Any failure of the package reader.
class TUTError : public std::runtime_error {
public:
    explicit TUTError(const std::string& message, std::string detail = {})
        : std::runtime_error(message), detail_(std::move(detail)) {}
    const std::string& Detail() const { return detail_; }

private:
    std::string detail_;
};

// A primitive reader found fewer bytes than it needs.
class TUTStreamReadError : public TUTError {
public:
    explicit TUTStreamReadError(std::string detail = {}) : TUTError(kMessage, std::move(detail)) {}
    static constexpr const char* kMessage = "Stream read error";
};

// Decoded data was asked for before the object was read.
class TUTAssertionError : public TUTError {
public:
    using TUTError::TUTError;
};

// An index into a list of decoded records lies outside it.
class TUTListIndexError : public TUTError {
public:
    explicit TUTListIndexError(long long index)
        : TUTError("List index out of bounds (" + std::to_string(index) + ")") {}
};

// A file could not be created or written; the detail says which and why.
class TUTWriteError : public TUTError {
public:
    explicit TUTWriteError(const std::string& fileName, std::string detail = {})
        : TUTError("Cannot write file " + fileName, std::move(detail)) {}
};

}  // namespace qrx::unreal
