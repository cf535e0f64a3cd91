// The byte sources the primitive readers work on: the package file while its
// tables or an object's bytes are copied, and each object's memory copy.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "qrx_file.h"

namespace qrx::unreal {

class TUTStream {
public:
    virtual ~TUTStream() = default;

    // Fills buffer with count bytes; fails with a stream read error when
    // fewer remain (the bytes that were there are still copied).
    virtual void Read(void* buffer, std::size_t count) = 0;
    virtual int64_t Position() const = 0;
    virtual void Seek(int64_t position) = 0;
    virtual int64_t Size() const = 0;

    int64_t BytesLeft() const {
        const int64_t left = Size() - Position();
        return left > 0 ? left : 0;
    }
    // Moves forward count bytes; fails like Read when they are not there.
    void Skip(int64_t count);
    // The detail of a read of count bytes here that the stream cannot give.
    std::string PastTheEnd(int64_t count) const;
};

// An object's data in memory.
class TUTMemoryStream final : public TUTStream {
public:
    TUTMemoryStream() = default;
    explicit TUTMemoryStream(std::vector<uint8_t> data) : data_(std::move(data)) {}

    void Read(void* buffer, std::size_t count) override;
    int64_t Position() const override { return position_; }
    void Seek(int64_t position) override { position_ = position < 0 ? 0 : position; }
    int64_t Size() const override { return static_cast<int64_t>(data_.size()); }

    std::span<const uint8_t> Data() const { return data_; }
    std::vector<uint8_t>& Bytes() { return data_; }
    // The bytes from the position on; Advance moves past those a decoder used.
    std::span<const uint8_t> Rest() const;
    void Advance(int64_t count);

private:
    std::vector<uint8_t> data_;
    int64_t position_ = 0;
};

// The package file, read through a buffered positioned reader.
class TUTFileStream final : public TUTStream {
public:
    explicit TUTFileStream(qrx::FileReader reader) : reader_(std::move(reader)) {}

    void Read(void* buffer, std::size_t count) override;
    int64_t Position() const override { return reader_.Tell(); }
    void Seek(int64_t position) override { reader_.Seek(position); }
    int64_t Size() const override { return reader_.Size(); }

    // Reads straight from the file at position, leaving the stream where it
    // is; returns how many bytes were read.
    std::size_t ReadAt(int64_t position, void* buffer, std::size_t count) const {
        return reader_.file().ReadAt(position, buffer, count);
    }

private:
    qrx::FileReader reader_;
};

}  // namespace qrx::unreal
