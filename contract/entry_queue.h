// The driver-wide entry queue: readers add the entries they find, GetEntry
// hands them out.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qrx {

// One directory entry, its fields in the order of the contract's FormatEntry
// record. Callers name every field: AddEntry({.name = n, .offset = o, .size = s}).
struct Entry {
    std::string name;
    int64_t offset = 0;
    int64_t size = 0;
    int32_t dataX = 0;
    int32_t dataY = 0;
    bool operator==(const Entry&) const = default;
};

// Last in, first out: GetEntry hands out the most recently queued entry first.
class EntryQueue {
public:
    void Push(Entry e) { items_.push_back(std::move(e)); }
    bool Empty() const { return items_.empty(); }
    std::size_t Size() const { return items_.size(); }
    Entry Take();
    void Clear();

private:
    std::vector<Entry> items_;
};

EntryQueue& Queue();  // the driver-wide queue

void AddEntry(Entry entry);
// transitional: removed when every caller uses Entry
void AddEntry(std::string name, int32_t dataX, int32_t dataY, int64_t offset, int64_t size);

}  // namespace qrx
