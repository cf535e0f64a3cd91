// The lines of a plain listing: an entry's columns and shown name, put
// together in place and written in large pieces. A large listing has its
// lines made on threads, in runs, and written in order: the same bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

#include "rows.h"

namespace qrx::host {

class JobPool;

using TextSink = std::function<bool(std::string_view)>;

// The lines put together in one buffer and handed to write in pieces of
// about 64 KiB; a write that returns false is reported to the caller,
// which writes no more.
class ListingOut {
public:
    explicit ListingOut(TextSink write);
    // Where a line of columns and of a name of nameBytes can be written.
    char* Room(std::size_t nameBytes);
    // The line written at Room ends at end; false once a write failed.
    bool Put(char* end) {
        used_ = static_cast<std::size_t>(end - buffer_.get());
        return used_ < kPiece || Flush();
    }
    void Append(std::string_view text);
    // What is in the buffer, then text, written; false once a write failed.
    bool Write(std::string_view text);
    bool Flush();

    static constexpr std::size_t kPiece = 1 << 16;

private:
    TextSink write_;
    std::size_t size_;
    std::unique_ptr<char[]> buffer_;
    std::size_t used_ = 0;
};

// How the lines of a listing without a selection are made: with threads,
// in runs of runRows rows on that many threads besides the one that writes
// them, which makes runs too; the same bytes whatever the numbers.
struct LineJobs {
    unsigned threads = 0;
    std::size_t runRows = 2048;
    // Threads made beforehand, while the entries were taken (at least
    // threads of them); without, they are made when the lines are.
    JobPool* pool = nullptr;
};

// The jobs for a listing of this many rows on this machine: small ones
// stay on one thread, which costs less than starting others.
LineJobs LineJobsFor(std::size_t rows);

struct LineTotals {
    std::size_t shown = 0;
    uint64_t size = 0;  // of the rows shown, negative sizes as 0
};

// A line for each row that selection takes, in order, into out (the long
// form with offset and data columns). False once a write failed; totals
// then stand for what was made.
bool PutListingLines(const ShownEntries& rows, const Selection& selection, bool longForm, const LineJobs& jobs,
                     ListingOut& out, LineTotals* totals);

}  // namespace qrx::host
