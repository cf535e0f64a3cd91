/*
 * Stores names as characters in shared blocks and the numbers beside them in one of two arrays,
 * narrow or wide. Push places the name first, then picks the array, moving everything to wide
 * items when a value no longer fits. Take and Clear undo this from the end or all at once, and the
 * free functions reach the single queue through Queue().
 */
#include "entry_queue.h"

#include <algorithm>
#include <cstdint>

#include "short_copy.h"

namespace qrx {

namespace {

bool FitsNarrow(int64_t n) { return n >= 0 && n <= int64_t{UINT32_MAX}; }

// Names of a thousand entries or more; a longer name gets a block of its size.
constexpr std::size_t kNameBlock = 64 * 1024;

}  // namespace

std::size_t EntryQueue::PlaceName(std::size_t n) {
    std::size_t at = 0;
    if (!blocks_.empty()) {
        const std::size_t first = blocks_.back().first;
        const std::size_t end = isWide_ ? wide_.back().nameEnd : narrow_.back().nameEnd;
        at = end >= first ? end : first;
        if (n <= first + blocks_.back().size - at) return at;
        // Skips one position between blocks. A first block of 65536 covers 0 to 65536 as name
        // ends, so the next starts at 65537, and a name ending exactly at 65536 still belongs to
        // the first.
        at = first + blocks_.back().size + 1;
    }
    const std::size_t size = std::max(n, kNameBlock);
    blocks_.push_back({std::make_unique_for_overwrite<char[]>(size), at, size});
    return at;
}

void EntryQueue::Push(std::string_view name, int64_t offset, int64_t size, int32_t dataX, int32_t dataY) {
    // Must run before the item is added, while Size() counts just the earlier entries. If the
    // third entry is the first with data, two zero pairs go in ahead of its own.
    if (!data_.empty() || dataX != 0 || dataY != 0) {
        // The first entry with data gives every entry before it its zeros.
        data_.resize(Size());
        data_.push_back({dataX, dataY});
    }
    const std::size_t at = PlaceName(name.size());
    const NameBlock& block = blocks_.back();
    CopyShort(block.bytes.get() + (at - block.first), name.data(), name.size());
    const std::size_t nameEnd = at + name.size();
    if (!isWide_ && FitsNarrow(offset) && FitsNarrow(size) && nameEnd <= UINT32_MAX) {
        narrow_.push_back({static_cast<uint32_t>(offset), static_cast<uint32_t>(size), static_cast<uint32_t>(nameEnd)});
        return;
    }
    if (!isWide_) Widen();
    wide_.push_back({offset, size, nameEnd});
}

void EntryQueue::Widen() {
    // Room kept for as many entries as were reserved.
    wide_.reserve(narrow_.capacity());
    for (const Narrow& n : narrow_) wide_.push_back({n.offset, n.size, n.nameEnd});
    narrow_.clear();
    narrow_.shrink_to_fit();
    isWide_ = true;
}

void EntryQueue::Reserve(std::size_t entries) {
    if (isWide_) {
        wide_.reserve(wide_.size() + entries);
    } else {
        narrow_.reserve(narrow_.size() + entries);
    }
}

Entry EntryQueue::Take() {
    const QueuedEntry q = Back();
    // The name is copied before Pop, which may free the block that q.name points into.
    Entry e{std::string(q.name), q.offset, q.size, q.dataX, q.dataY};
    Pop();
    return e;
}

void EntryQueue::Clear() {
    // The next archive starts narrow again, even if this one needed wide items.
    isWide_ = false;
    narrow_.clear();
    narrow_.shrink_to_fit();
    wide_.clear();
    wide_.shrink_to_fit();
    data_.clear();
    data_.shrink_to_fit();
    blocks_.clear();
    blocks_.shrink_to_fit();
}

EntryQueue& Queue() {
    static EntryQueue queue;
    return queue;
}

void AddEntry(const Entry& entry) { Queue().Push(entry); }

void QueueEntry(std::string_view name, int64_t offset, int64_t size, int32_t dataX, int32_t dataY) {
    Queue().Push(name, offset, size, dataX, dataY);
}

}  // namespace qrx
