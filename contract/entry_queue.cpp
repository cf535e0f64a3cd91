#include "entry_queue.h"

#include <cstdint>

namespace qrx {

namespace {

bool FitsNarrow(int64_t n) { return n >= 0 && n <= int64_t{UINT32_MAX}; }

}  // namespace

void EntryQueue::Push(std::string_view name, int64_t offset, int64_t size, int32_t dataX, int32_t dataY) {
    if (!data_.empty() || dataX != 0 || dataY != 0) {
        // The first entry with data gives every entry before it its zeros.
        data_.resize(Size());
        data_.push_back({dataX, dataY});
    }
    names_.append(name);
    const std::size_t nameEnd = names_.size();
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

void EntryQueue::Reserve(std::size_t entries, std::size_t nameBytes) {
    if (isWide_) {
        wide_.reserve(wide_.size() + entries);
    } else {
        narrow_.reserve(narrow_.size() + entries);
    }
    names_.reserve(names_.size() + nameBytes);
}

Entry EntryQueue::Take() {
    const QueuedEntry q = Back();
    Entry e{std::string(q.name), q.offset, q.size, q.dataX, q.dataY};
    Pop();
    return e;
}

void EntryQueue::Clear() {
    isWide_ = false;
    narrow_.clear();
    narrow_.shrink_to_fit();
    wide_.clear();
    wide_.shrink_to_fit();
    data_.clear();
    data_.shrink_to_fit();
    names_.clear();
    names_.shrink_to_fit();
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
