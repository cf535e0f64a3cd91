#include "entry_queue.h"

namespace qrx {

void EntryQueue::Push(std::string_view name, int64_t offset, int64_t size, int32_t dataX, int32_t dataY) {
    if (!data_.empty() || dataX != 0 || dataY != 0) {
        // The first entry with data gives every entry before it its zeros.
        data_.resize(items_.size());
        data_.push_back({dataX, dataY});
    }
    names_.append(name);
    items_.push_back({offset, size, names_.size()});
}

void EntryQueue::Reserve(std::size_t entries, std::size_t nameBytes) {
    items_.reserve(items_.size() + entries);
    names_.reserve(names_.size() + nameBytes);
}

Entry EntryQueue::Take() {
    const QueuedEntry q = Back();
    Entry e{std::string(q.name), q.offset, q.size, q.dataX, q.dataY};
    Pop();
    return e;
}

void EntryQueue::Clear() {
    items_.clear();
    items_.shrink_to_fit();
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
