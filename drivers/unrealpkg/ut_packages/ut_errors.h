// Failures inside the package reader. They carry the message texts the
// driver's callers see; ReadFormat and ExtractFile turn them into result codes.
#pragma once

#include <stdexcept>
#include <string>

namespace ut {

// Any failure of the package reader.
class TUTError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A primitive reader found fewer bytes than it needs.
class TUTStreamReadError : public TUTError {
public:
    TUTStreamReadError() : TUTError(kMessage) {}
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

// A file could not be created or written.
class TUTWriteError : public TUTError {
public:
    explicit TUTWriteError(const std::string& fileName) : TUTError("Cannot write file " + fileName) {}
};

}  // namespace ut
