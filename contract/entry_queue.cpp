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

}  // namespace qrx
