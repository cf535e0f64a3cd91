#include "entry_queue.h"

namespace qrx {

void EntryQueue::Push(std::string_view name, int64_t offset, int64_t size, int32_t dataX, int32_t dataY) {
    items_.push_back({names_.size(), name.size(), offset, size, dataX, dataY});
    names_.append(name);
}

void EntryQueue::Reserve(std::size_t entries, std::size_t nameBytes) {
    items_.reserve(items_.size() + entries);
    names_.reserve(names_.size() + nameBytes);
}

QueuedEntry EntryQueue::Back() const {
    const Item& item = items_.back();
    return {std::string_view(names_).substr(item.nameStart, item.nameLength), item.offset, item.size, item.dataX,
            item.dataY};
}

void EntryQueue::Pop() {
    // The last name packed is the last entry's, so its bytes go with it.
    names_.resize(items_.back().nameStart);
    items_.pop_back();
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
