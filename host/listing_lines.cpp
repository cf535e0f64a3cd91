#include "listing_lines.h"

#include <algorithm>
#include <array>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <vector>

#include "job_pool.h"
#include "short_copy.h"

namespace qrx::host {

namespace {

// Fewer rows than this are made on one thread: starting, waking and
// joining the others cost about 0.3 ms, which one thread needs for some
// 16 000 rows. Measured on whole listings, threads break even from 40 000
// to 56 000 rows and gain about a tenth of the run at 65 000.
constexpr std::size_t kThreadedRows = 50000;

// n right-aligned in width characters (wider when it needs more), then two
// spaces, written at out, which has room for kColumnRoom bytes; returns the
// end of what it wrote.
constexpr std::size_t kWidest = 20;  // the widest int64_t; no column is wider
constexpr std::size_t kColumnRoom = kWidest + 2;
// 10 to the power of i: the numbers below kPowersOfTen[i] have at most i digits.
constexpr auto kPowersOfTen = [] {
    std::array<uint64_t, 20> powers{};
    uint64_t p = 1;
    for (auto& power : powers) {
        power = p;
        p *= 10;
    }
    return powers;
}();

// "00" to "99", so that digits go two at a time.
constexpr auto kDigitPairs = [] {
    std::array<char, 200> pairs{};
    for (int i = 0; i < 100; ++i) {
        pairs[2 * i] = static_cast<char>('0' + i / 10);
        pairs[2 * i + 1] = static_cast<char>('0' + i % 10);
    }
    return pairs;
}();

// Puts the decimal digits of n so that they end at end; returns where they
// begin.
char* PutDigitsBefore(char* end, uint64_t n) {
    for (; n >= 100; n /= 100) {
        end -= 2;
        std::memcpy(end, &kDigitPairs[2 * (n % 100)], 2);
    }
    if (n >= 10) {
        end -= 2;
        std::memcpy(end, &kDigitPairs[2 * n], 2);
    } else {
        *--end = static_cast<char>('0' + n);
    }
    return end;
}

char* PutColumn(char* out, int64_t n, std::size_t width) {
    constexpr char kSpaces[] = "                ";
    constexpr std::size_t kNarrow = sizeof kSpaces - 1;
    // Most columns: a number that fits, right-aligned over a fixed copy of spaces.
    if (n >= 0 && width <= kNarrow && static_cast<uint64_t>(n) < kPowersOfTen[width]) {
        std::memcpy(out, kSpaces, kNarrow);
        PutDigitsBefore(out + width, static_cast<uint64_t>(n));
        out += width;
    } else {
        // Otherwise digits into a field of spaces; the column is its last
        // max(width, digits) bytes, copied with one fixed-size copy (what
        // it writes past the column the next part of the line overwrites).
        char field[3 * kWidest];
        std::memset(field, ' ', sizeof field);
        char* const end = field + 2 * kWidest;
        char* start = PutDigitsBefore(end, n < 0 ? 0 - static_cast<uint64_t>(n) : static_cast<uint64_t>(n));
        if (n < 0) *--start = '-';
        const std::size_t shown = std::min(std::max(width, static_cast<std::size_t>(end - start)), kWidest);
        std::memcpy(out, end - shown, kWidest);
        out += shown;
    }
    *out++ = ' ';
    *out++ = ' ';
    return out;
}

// The most one line of a name of nameBytes takes.
std::size_t LineRoom(std::size_t nameBytes) { return 4 * kColumnRoom + kPrintableRoom * nameBytes + 1; }

// Row r's line at line, which has LineRoom of its name; returns its end.
// Inlined: called once a row, and a call costs a tenth of the line.
[[gnu::always_inline]] inline char* PutLine(char* line, const ShownEntry& r, bool longForm) {
    const ListedEntry& e = *r.entry;
    if (longForm) {
        line = PutColumn(line, e.Offset, 12);
        line = PutColumn(line, e.Size, 12);
        line = PutColumn(line, e.DataX, 10);
        line = PutColumn(line, e.DataY, 10);
    } else {
        line = PutColumn(line, e.Size, 12);
    }
    if (r.plain) {
        CopyShort(line, r.shown.data(), r.shown.size());
        line += r.shown.size();
    } else {
        line = PutPrintable(line, r.shown);
    }
    *line++ = '\n';
    return line;
}

uint64_t CountedSize(const ListedEntry& e) { return e.Size > 0 ? static_cast<uint64_t>(e.Size) : 0; }

// The text of one run of rows, made on any thread; its buffer keeps its
// room from run to run.
struct Run {
    std::unique_ptr<char[]> owned;
    char* text = nullptr;
    std::size_t room = 0;
    std::size_t used = 0;
    uint64_t size = 0;
};

void MakeRun(const ShownEntries& rows, std::size_t from, std::size_t to, bool longForm, Run& run) {
    // Counted in locals and stored once: the runs of other threads share
    // cache lines with this one.
    ShownScratch scratch;
    char* text = run.text;
    std::size_t room = run.room;
    std::size_t used = 0;
    uint64_t size = 0;
    for (std::size_t k = from; k < to; ++k) {
        const ShownEntry r = rows.At(k, scratch);
        const std::size_t need = LineRoom(r.shown.size());
        if (room - used < need) {
            // Most lines are far shorter than their room: a first guess of
            // a short name per row, grown if names run longer.
            room = std::max(used + need, std::max(2 * room, (to - from) * (longForm ? 96 : 48)));
            auto larger = std::make_unique_for_overwrite<char[]>(room);
            if (used > 0) std::memcpy(larger.get(), text, used);
            run.owned = std::move(larger);
            text = run.text = run.owned.get();
        }
        used = static_cast<std::size_t>(PutLine(text + used, r, longForm) - text);
        size += CountedSize(*r.entry);
    }
    run.room = room;
    run.used = used;
    run.size = size;
}

// Which runs are taken, made and written: a run is taken once the buffer
// it is made in is written, that is when fewer than the buffers' number of
// runs wait to be written.
class RunBoard {
public:
    RunBoard(std::size_t runs, std::size_t buffers) : runs_(runs), made_(runs, false), buffers_(buffers) {}

    Run& RunOf(std::size_t k) { return buffers_[k % buffers_.size()]; }

    // The next run to make, once its buffer is free; false when none is
    // left or the writing stopped.
    bool Take(std::size_t* k) {
        std::unique_lock<std::mutex> lock(mutex_);
        freed_.wait(lock, [&] { return stopped_ || next_ == runs_ || next_ < written_ + buffers_.size(); });
        if (stopped_ || next_ == runs_) return false;
        *k = next_++;
        return true;
    }

    // True once run k is made; false with a run for the caller to make
    // meanwhile when one is free before that.
    bool MadeOrTake(std::size_t k, std::size_t* mine) {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            if (made_[k]) return true;
            if (next_ < runs_ && next_ < written_ + buffers_.size()) {
                *mine = next_++;
                return false;
            }
            madeCv_.wait(lock);
        }
    }

    void Made(std::size_t k) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            made_[k] = true;
            if (k != written_) return;
        }
        madeCv_.notify_one();
    }

    void Written(std::size_t k) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            written_ = k + 1;
        }
        freed_.notify_all();
    }

    void Stop() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stopped_ = true;
        }
        freed_.notify_all();
    }

private:
    const std::size_t runs_;
    std::mutex mutex_;
    std::condition_variable madeCv_;
    std::condition_variable freed_;
    std::vector<bool> made_;
    std::vector<Run> buffers_;
    std::size_t next_ = 0;     // the first run not taken
    std::size_t written_ = 0;  // runs written so far
    bool stopped_ = false;
};

bool PutOnOneThread(const ShownEntries& rows, const Selection& selection, bool longForm, ListingOut& out,
                    LineTotals* totals) {
    // Counted in locals: through totals, every row would store them again.
    ShownScratch scratch;
    const std::size_t count = rows.size();
    const bool all = selection.empty();
    std::size_t shown = 0;
    uint64_t size = 0;
    bool ok = true;
    for (std::size_t k = 0; ok && k < count; ++k) {
        const ShownEntry r = rows.At(k, scratch);
        if (!all && !Selects(selection, r.index, r.shown)) continue;
        ++shown;
        size += CountedSize(*r.entry);
        ok = out.Put(PutLine(out.Room(r.shown.size()), r, longForm));
    }
    totals->shown += shown;
    totals->size += size;
    return ok;
}

}  // namespace

ListingOut::ListingOut(TextSink write)
    // Not cleared: only what the lines write is ever read, and a short
    // listing then touches one page of it, not all of them.
    : write_(std::move(write)), size_(kPiece + 4096), buffer_(std::make_unique_for_overwrite<char[]>(size_)) {}

char* ListingOut::Room(std::size_t nameBytes) {
    const std::size_t need = LineRoom(nameBytes);
    if (size_ - used_ < need) {
        auto larger = std::make_unique_for_overwrite<char[]>(used_ + need);
        std::memcpy(larger.get(), buffer_.get(), used_);
        buffer_ = std::move(larger);
        size_ = used_ + need;
    }
    return buffer_.get() + used_;
}

void ListingOut::Append(std::string_view text) {
    std::memcpy(Room(text.size()), text.data(), text.size());
    used_ += text.size();
}

bool ListingOut::Write(std::string_view text) {
    if (used_ > 0 && !Flush()) return false;
    return write_(text);
}

bool ListingOut::Flush() {
    const bool ok = write_(std::string_view(buffer_.get(), used_));
    used_ = 0;
    return ok;
}

LineJobs LineJobsFor(std::size_t rows) {
    LineJobs jobs;
    // This thread makes lines too: up to four in all.
    if (rows >= kThreadedRows) jobs.threads = std::min(ProcessorCount(), 4u) - 1;
    return jobs;
}

bool PutListingLines(const ShownEntries& rows, const Selection& selection, bool longForm, const LineJobs& jobs,
                     ListingOut& out, LineTotals* totals) {
    const std::size_t count = rows.size();
    const std::size_t runRows = std::max<std::size_t>(jobs.runRows, 1);
    if (jobs.threads == 0 || !selection.empty() || !rows.AnyThread() || count <= runRows) {
        return PutOnOneThread(rows, selection, longForm, out, totals);
    }
    // Runs are taken in output order by the pool's threads and by this
    // one, which writes each in order once it is made and makes the next
    // free one while it would wait: its caches hold the listing just read.
    const std::size_t runs = (count + runRows - 1) / runRows;
    RunBoard board(runs, std::min<std::size_t>(runs, 2 * static_cast<std::size_t>(jobs.threads) + 2));
    const auto make = [&rows, &board, count, runRows, longForm](std::size_t k) {
        const std::size_t from = k * runRows;
        MakeRun(rows, from, std::min(count, from + runRows), longForm, board.RunOf(k));
    };
    // After board: every task has run before it goes.
    PoolInUse pooled(jobs.pool, jobs.threads);
    JobPool& pool = pooled.get();
    for (unsigned t = 0; t < jobs.threads; ++t) {
        pool.Submit([&board, &make] {
            for (std::size_t k; board.Take(&k);) {
                make(k);
                board.Made(k);
            }
        });
    }
    for (std::size_t k = 0; k < runs; ++k) {
        for (std::size_t mine; !board.MadeOrTake(k, &mine);) {
            make(mine);
            board.Made(mine);
        }
        const Run& run = board.RunOf(k);
        if (!out.Write(std::string_view(run.text, run.used))) {
            board.Stop();
            return false;
        }
        totals->shown += std::min(count - k * runRows, runRows);
        totals->size += run.size;
        board.Written(k);
    }
    return true;
}

}  // namespace qrx::host
