/*
 * Turns one listed entry into an output file. ExtractEntry creates the file, turns down negative
 * ranges, then passes the archive held in the shared driver state to the listed format's
 * extractor, or to CopyPlain when there is none. That state and ListedFormat() must therefore
 * still describe the archive the offset came from. InflateEntry serves entries stored as zlib
 * streams, working chunk by chunk so that memory use does not grow with the entry.
 */
#include "extract.h"

#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <array>
#include <vector>

#include "dispatch.h"
#include "qrx5drv_driver.h"

namespace qrx::multiformat {

namespace {

constexpr std::size_t kInflateInChunk = 256 * 1024;
constexpr std::size_t kInflateOutChunk = 1024 * 1024;

}  // namespace

bool CopyPlain(const qrx::File& archive, int64_t offset, int64_t size, qrx::File& out) {
    const qrx::CopyOutcome outcome = qrx::CopyEntryData(archive, offset, size, out);
    // Only this outcome is padded. The result of Resize can be dropped because the function
    // returns false here either way.
    if (outcome == qrx::CopyOutcome::kPastEnd) {
        // Extending the file writes the missing zeros without touching the disk.
        (void)out.Resize(size);
    }
    return outcome == qrx::CopyOutcome::kWhole;
}

bool InflateEntry(const qrx::File& source, int64_t streamStart, int64_t streamLength, int64_t size, qrx::File& out) {
    // An empty entry succeeds before its stream is looked at, even if streamStart is out of range.
    // size must not be negative, since it sizes the output buffer below.
    if (size == 0) return true;
    // Limits the input to what the file holds: with 1000 bytes, a start of 900 and a length of
    // 300, inputLeft is 100. The inner max keeps the upper bound from falling below 0, which
    // std::clamp requires.
    int64_t inputLeft = std::clamp<int64_t>(source.Size() - streamStart, 0, std::max<int64_t>(streamLength, 0));
    if (streamStart < 0 || inputLeft == 0) {
        qrx::SetFailureReason("zlib stream at " + std::to_string(streamStart) + " lies past the end of the archive");
        return false;
    }

    z_stream stream{};
    if (inflateInit(&stream) != Z_OK) {
        qrx::SetFailureReason("zlib could not start");
        return false;
    }
    std::vector<uint8_t> input(static_cast<std::size_t>(std::min<int64_t>(inputLeft, kInflateInChunk)));
    std::vector<uint8_t> output(static_cast<std::size_t>(std::min<int64_t>(size, kInflateOutChunk)));
    int64_t position = streamStart;
    int64_t produced = 0;
    bool ok = false;
    while (true) {
        // Refill only once inflate has used up the buffer; reading earlier would overwrite input
        // it still needs.
        if (stream.avail_in == 0 && inputLeft > 0) {
            const std::size_t want = static_cast<std::size_t>(std::min<int64_t>(inputLeft, input.size()));
            const std::size_t got = source.ReadAt(position, input.data(), want);
            if (got == 0) break;
            position += static_cast<int64_t>(got);
            inputLeft -= static_cast<int64_t>(got);
            stream.next_in = input.data();
            stream.avail_in = static_cast<uInt>(got);
        }
        // Capping the room at what is still wanted keeps produced from passing size, so the
        // equality test below is enough. An entry of 2.5 MiB gets rooms of 1, 1 and 0.5 MiB.
        const std::size_t room = static_cast<std::size_t>(std::min<int64_t>(size - produced, output.size()));
        const uInt inputBefore = stream.avail_in;
        stream.next_out = output.data();
        stream.avail_out = static_cast<uInt>(room);
        const int status = inflate(&stream, Z_NO_FLUSH);
        const std::size_t made = room - stream.avail_out;
        if (made > 0 && !out.WriteAll(output.data(), made)) {
            qrx::SetSystemFailure("cannot write the output file");
            break;
        }
        produced += static_cast<int64_t>(made);
        // Only the first size bytes are wanted; the rest of the stream is not examined.
        if (produced == size) {
            ok = true;
            break;
        }
        // Tested after the size check, so a stream that ends exactly on the last wanted byte is a
        // success.
        if (status == Z_STREAM_END) {
            qrx::SetFailureReason("zlib stream ends after " + std::to_string(produced) + " of " + std::to_string(size) +
                                  " bytes");
            break;
        }
        // Z_BUF_ERROR only means that no progress was possible this time. In the message, position
        // is already past the whole chunk, so unused input is subtracted: 1300 with 40 bytes left
        // gives 1260.
        if (status != Z_OK && status != Z_BUF_ERROR) {
            // The byte where inflate stopped, as a position in the archive.
            qrx::SetFailureReason("zlib stream is damaged at byte " +
                                  std::to_string(position - static_cast<int64_t>(stream.avail_in)) +
                                  (stream.msg ? std::string(" (") + stream.msg + ")" : std::string()));
            break;
        }
        // With no output, no input consumed and nothing left to load, another round would change
        // nothing; without this exit a truncated stream would loop forever.
        if (made == 0 && stream.avail_in == inputBefore && inputLeft == 0) {
            qrx::SetFailureReason("zlib stream is cut after " + std::to_string(produced) + " of " +
                                  std::to_string(size) + " bytes");
            break;
        }
    }
    inflateEnd(&stream);
    return ok;
}

bool ExtractEntry(const std::string& outFile, int64_t offset, int64_t size, int32_t dataX, int32_t dataY) {
    qrx::File out = qrx::File::Create(outFile);
    if (!out.IsOpen()) {
        qrx::SetSystemFailure("cannot create the output file");
        return false;
    }
    // The output file already exists by now, so a refused range leaves it empty.
    if (offset < 0 || size < 0) {
        qrx::SetFailureReason("negative offset or size");
        return false;
    }
    const qrx::File& archive = qrx::State().archive.file();
    const Format* format = ListedFormat();
    if (format && format->extractor) return format->extractor(archive, offset, size, dataX, dataY, out);
    return CopyPlain(archive, offset, size, out);
}

}  // namespace qrx::multiformat
