#include "extract.h"

#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <vector>

#include "mtf_decoder.h"
#include "reader.h"

namespace mf {

namespace {

constexpr std::string_view kRfhFormat = "RFH/RFD";
constexpr std::string_view kMtfFormat = "MTF";
constexpr int32_t kZlibMethod = 2;
constexpr int64_t kZlibPrefix = 4;  // precedes the stream of a compressed entry
constexpr std::size_t kInflateInChunk = 256 * 1024;
constexpr std::size_t kInflateOutChunk = 1024 * 1024;

// Copies size bytes from offset. Bytes past the end of the archive come out as
// zeros, yet the entry counts as not produced.
bool CopyPlain(const qrx::File& archive, int64_t offset, int64_t size, qrx::File& out) {
    const int64_t copied = qrx::CopyRange(archive, offset, size, out);
    if (copied == size) return true;
    if (offset + copied >= archive.Size()) {
        // Extending the file writes the missing zeros without touching the disk.
        (void)::ftruncate(out.Handle(), static_cast<off_t>(size));
    }
    return false;
}

bool ExtractMtf(const qrx::File& archive, int64_t offset, int64_t size, qrx::File& out) {
    std::array<uint8_t, kMtfHeadSize> head{};
    archive.ReadAt(offset, head.data(), head.size());
    if (IsMtfCompressed(head)) return ExpandMtfFile(archive, offset + static_cast<int64_t>(kMtfHeadSize), size, out);
    return CopyPlain(archive, offset, size, out);
}

}  // namespace

bool InflateEntry(const qrx::File& source, int64_t streamStart, int64_t streamLength, int64_t size, qrx::File& out) {
    if (size == 0) return true;
    int64_t inputLeft = std::clamp<int64_t>(source.Size() - streamStart, 0, std::max<int64_t>(streamLength, 0));
    if (streamStart < 0 || inputLeft == 0) return false;

    z_stream stream{};
    if (inflateInit(&stream) != Z_OK) return false;
    std::vector<uint8_t> input(static_cast<std::size_t>(std::min<int64_t>(inputLeft, kInflateInChunk)));
    std::vector<uint8_t> output(static_cast<std::size_t>(std::min<int64_t>(size, kInflateOutChunk)));
    int64_t position = streamStart;
    int64_t produced = 0;
    bool ok = false;
    while (true) {
        if (stream.avail_in == 0 && inputLeft > 0) {
            const std::size_t want = static_cast<std::size_t>(std::min<int64_t>(inputLeft, input.size()));
            const std::size_t got = source.ReadAt(position, input.data(), want);
            if (got == 0) break;
            position += static_cast<int64_t>(got);
            inputLeft -= static_cast<int64_t>(got);
            stream.next_in = input.data();
            stream.avail_in = static_cast<uInt>(got);
        }
        const std::size_t room = static_cast<std::size_t>(std::min<int64_t>(size - produced, output.size()));
        const uInt inputBefore = stream.avail_in;
        stream.next_out = output.data();
        stream.avail_out = static_cast<uInt>(room);
        const int status = inflate(&stream, Z_NO_FLUSH);
        const std::size_t made = room - stream.avail_out;
        if (made > 0 && !out.WriteAll(output.data(), made)) break;
        produced += static_cast<int64_t>(made);
        // Only the first size bytes are wanted; the rest of the stream is not examined.
        if (produced == size) {
            ok = true;
            break;
        }
        if (status != Z_OK && status != Z_BUF_ERROR) break;  // damaged, or ended short of size
        if (made == 0 && stream.avail_in == inputBefore && inputLeft == 0) break;  // input exhausted
    }
    inflateEnd(&stream);
    return ok;
}

bool ExtractEntry(const std::string& outFile, int64_t offset, int64_t size, int32_t dataX, int32_t dataY) {
    qrx::File out = qrx::File::Create(outFile);
    if (!out.IsOpen()) return false;
    if (offset < 0 || size < 0) return false;
    const qrx::File& archive = Archive().file();
    const std::string format = qrx::FromCounted(qrx::State().current.Format);

    if (format == kRfhFormat) {
        if (dataX == kZlibMethod) {
            return InflateEntry(archive, offset + kZlibPrefix, int64_t{dataY} - kZlibPrefix, size, out);
        }
        return CopyPlain(archive, offset, size, out);
    }
    if (format == kMtfFormat) return ExtractMtf(archive, offset, size, out);
    return CopyPlain(archive, offset, size, out);
}

}  // namespace mf
