/*
 * Writes a parsed look as one binary file: a fixed header, four length-prefixed texts, then each
 * bitmap behind its key and size. Writer.Run creates the file, calls the sections in that order
 * and reports progress on the console. Each section returns false after a failure, and Run then
 * deletes the partial file. The sizes come from the parser, so a bitmap that has become shorter in
 * the meantime stops the run.
 */
#include "look_writer.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

#include "look_files.h"

namespace lookcompiler {
namespace {

constexpr uint8_t kSignature[] = {'Q', 'X', 'L', 'K', 0x1A, 0x01, 0x0A, 0x00};  // with format version 1
// Eight signature bytes and two four-byte numbers; Header writes exactly these.
constexpr int64_t kHeaderSize = 16;
// Four key bytes and four size bytes in front of each bitmap.
constexpr int64_t kEntryHeadSize = 8;
// Bitmaps are copied through one buffer of at most this size.
constexpr int64_t kCopyBufferSize = 1 << 20;

// Lowest byte first: 0x1234 is stored as 34 12 00 00.
void PutLe32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// Holds references to the look, the target and the console, so all three must outlive it.
class Writer {
public:
    Writer(const LookSource& look, const OutputTarget& target, std::ostream& console)
        : look_(look), target_(target), console_(console) {}

    bool Run(std::chrono::steady_clock::time_point started) {
        const bool chosen = !target_.chosenPath.empty();
        console_ << " - Writing file..... " << (chosen ? target_.chosenPath : look_.OutFile) << "\n";
        // A path chosen by the user may lead anywhere, while OUTFILE comes from the source and is
        // confined to the source's folder.
        const CreateResult created =
            chosen ? file_.Create(target_.chosenPath) : file_.CreateInside(target_.sourceFolder, look_.OutFile);
        if (created != CreateResult::kCreated) {
            console_ << "   Error " << CreateError(created) << ".. Aborting!\n";
            // Nothing needs removing here, since a refused create leaves file_ without a name.
            return false;
        }
        // The order of the calls is the order in the file, and the first failure skips the rest.
        if (!Header() || !ExtendedHeader() || !Index()) return Abandon();
        // Taken before Close, because the size is asked of the open file.
        const int64_t size = file_.Size();
        // A failed close can mean that written bytes were lost, so the file is dropped although
        // every write succeeded.
        if (!file_.Close()) {
            console_ << "   Error could not write the file.. Aborting!\n";
            return Abandon();
        }
        const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now() - started);
        console_ << " - Compiled successfully! [" << size << " bytes] [" << FormatSeconds(elapsed.count())
                 << " secs]\n";
        return true;
    }

private:
    static const char* CreateError(CreateResult result) {
        switch (result) {
            case CreateResult::kOutside:
                return "OUTFILE must name a file inside the look source's folder (or use --output PATH)";
            case CreateResult::kLinkedFolder:
                return "OUTFILE leads through a linked folder (or use --output PATH)";
            case CreateResult::kNotRegular: return "could not create/open the file (a link or not a regular file)";
            default: return "could not create/open the file";
        }
    }

    bool Header() {
        console_ << "   Header........... " << std::flush;
        std::vector<uint8_t> header(std::begin(kSignature), std::end(kSignature));
        PutLe32(header, static_cast<uint32_t>(look_.Bitmaps.size()));
        // This is the offset of the first bitmap entry. Texts of 3, 0, 5 and 10 bytes take 4 + 1 +
        // 6 + 11 = 22 bytes, which gives 38.
        PutLe32(header, static_cast<uint32_t>(kHeaderSize + ExtendedHeaderSize()));
        return Section(header.data(), header.size());
    }

    int64_t ExtendedHeaderSize() const {
        int64_t size = 0;
        // The 1 is the length byte, which an empty text has too.
        for (const std::string* text : Texts()) size += 1 + static_cast<int64_t>(text->size());
        return size;
    }

    // Sets the order of the texts in the file. The size and the bytes are both made from this
    // list, so the offset in the header stays right when it changes.
    std::vector<const std::string*> Texts() const {
        return {&look_.Name, &look_.Author, &look_.Email, &look_.Comment};
    }

    bool ExtendedHeader() {
        console_ << "   Extended Header.. " << std::flush;
        std::vector<uint8_t> bytes;
        for (const std::string* text : Texts()) {
            bytes.push_back(static_cast<uint8_t>(text->size()));  // the parser keeps each within 255
            bytes.insert(bytes.end(), text->begin(), text->end());
        }
        return Section(bytes.data(), bytes.size());
    }

    bool Index() {
        console_ << "   Index............ " << std::flush;
        // A largest bitmap of 3000000 bytes gets a buffer of 1048576 and is copied in three
        // rounds. Without bitmaps the size is 0 and the loop does not run.
        const std::size_t bufferSize = static_cast<std::size_t>(std::min<int64_t>(look_.LargestSize, kCopyBufferSize));
        const auto buffer = std::make_unique_for_overwrite<char[]>(bufferSize);
        int64_t written = 0;
        for (const auto& entry : look_.Bitmaps) {
            std::vector<uint8_t> head(entry.Key.begin(), entry.Key.end());
            PutLe32(head, static_cast<uint32_t>(entry.Size));
            if (!file_.Write(head.data(), head.size())) return WriteFailed();
            InputFile bitmap;
            // The result is not needed: on a file that did not open Read returns 0, and the check
            // after the loop reports it.
            bitmap.Open(entry.Path);
            int64_t copied = 0;
            // Stops at the measured size even if the bitmap has grown, because that size is
            // already written in front of it.
            while (copied < entry.Size) {
                const std::size_t want = static_cast<std::size_t>(std::min<int64_t>(entry.Size - copied, bufferSize));
                const std::size_t got = bitmap.Read(buffer.get(), want);
                if (got > 0 && !file_.Write(buffer.get(), got)) return WriteFailed();
                copied += static_cast<int64_t>(got);
                if (got < want) break;
            }
            if (copied < entry.Size) {
                // The bitmap shrank or went away since it was measured.
                console_ << "Error\n   Error could not read " << entry.Path << " [" << copied << " of "
                         << entry.Size << " bytes].. Aborting!\n";
                // Run removes the file after this, with the entries already written.
                return false;
            }
            written += kEntryHeadSize + entry.Size;
        }
        console_ << "OK [" << written << " bytes]\n";
        return true;
    }

    bool Section(const uint8_t* bytes, std::size_t count) {
        if (!file_.Write(bytes, count)) return WriteFailed();
        console_ << "OK [" << count << " bytes]\n";
        return true;
    }

    // Returns false so that a section can report and leave in one statement.
    bool WriteFailed() {
        console_ << "Error\n   Error could not write the file.. Aborting!\n";
        return false;
    }

    // An incomplete compiled file would pass for a whole one.
    bool Abandon() {
        // Remove closes the file before deleting it.
        file_.Remove();
        return false;
    }

    const LookSource& look_;
    const OutputTarget& target_;
    std::ostream& console_;
    OutputFile file_;
};

}  // namespace

bool WriteCompiledLook(const LookSource& look, const OutputTarget& target,
                       std::chrono::steady_clock::time_point started, std::ostream& console) {
    return Writer(look, target, console).Run(started);
}

// 1234 gives "1.234" and 50 gives "0.050".
std::string FormatSeconds(int64_t milliseconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%3.3f", static_cast<double>(milliseconds) / 1000.0);
    return text;
}

}  // namespace lookcompiler
