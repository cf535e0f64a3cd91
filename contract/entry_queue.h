// The driver-wide entry queue: readers add the entries they find, GetEntry
// hands them out.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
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

// A queued entry as the queue holds it; the name is valid until the entry
// is taken or the queue cleared.
struct QueuedEntry {
    std::string_view name;
    int64_t offset = 0;
    int64_t size = 0;
    int32_t dataX = 0;
    int32_t dataY = 0;
};

// Last in, first out: GetEntry hands out the most recently queued entry first.
// Names are packed one after another in one buffer rather than held as a
// string each: a large directory then costs no allocation per entry.
class EntryQueue {
public:
    void Push(const Entry& e) { Push(e.name, e.offset, e.size, e.dataX, e.dataY); }
    void Push(std::string_view name, int64_t offset, int64_t size, int32_t dataX, int32_t dataY);
    // Room for entries more, with names of nameBytes in all, for a reader
    // that knows its count (already checked against the file's size).
    void Reserve(std::size_t entries, std::size_t nameBytes);
    bool Empty() const { return items_.empty(); }
    std::size_t Size() const { return items_.size(); }
    // Both run for every entry handed out, so they are inline.
    QueuedEntry Back() const {
        const Item& item = items_.back();
        const std::size_t start = NameStart();
        const Data data = data_.empty() ? Data{0, 0} : data_.back();
        return {std::string_view(names_).substr(start, item.nameEnd - start), item.offset, item.size, data.x, data.y};
    }
    void Pop() {
        // The last name packed is the last entry's, so its bytes go with it.
        names_.resize(NameStart());
        items_.pop_back();
        if (!data_.empty()) data_.pop_back();
    }
    Entry Take();
    void Clear();

private:
    // 24 bytes an entry: a name starts where the one queued before it ends,
    // and DataX/DataY, which most readers leave at 0, are kept apart (see data_).
    struct Item {
        int64_t offset;
        int64_t size;
        std::size_t nameEnd;
    };
    struct Data {
        int32_t x;
        int32_t y;
    };
    std::size_t NameStart() const { return items_.size() > 1 ? items_[items_.size() - 2].nameEnd : 0; }

    std::vector<Item> items_;
    // Empty while every entry queued has DataX and DataY 0; otherwise one
    // per item.
    std::vector<Data> data_;
    std::string names_;
};

EntryQueue& Queue();  // the driver-wide queue

void AddEntry(const Entry& entry);
// The same for a reader whose name is a view of bytes it holds.
void QueueEntry(std::string_view name, int64_t offset, int64_t size, int32_t dataX = 0, int32_t dataY = 0);

}  // namespace qrx
