#include "entry_queue.h"

namespace qrx {

Entry EntryQueue::Take() {
    Entry e = std::move(items_.back());
    items_.pop_back();
    return e;
}

void EntryQueue::Clear() {
    items_.clear();
    items_.shrink_to_fit();
}

EntryQueue& Queue() {
    static EntryQueue queue;
    return queue;
}

void AddEntry(Entry entry) { Queue().Push(std::move(entry)); }

void AddEntry(std::string name, int32_t dataX, int32_t dataY, int64_t offset, int64_t size) {
    AddEntry({.name = std::move(name), .offset = offset, .size = size, .dataX = dataX, .dataY = dataY});
}

}  // namespace qrx
