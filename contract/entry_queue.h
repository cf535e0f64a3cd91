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
    bool Empty() const { return Size() == 0; }
    std::size_t Size() const { return isWide_ ? wide_.size() : narrow_.size(); }
    // Both run for every entry handed out, so they are inline.
    QueuedEntry Back() const { return isWide_ ? BackOf(wide_) : BackOf(narrow_); }
    void Pop() { isWide_ ? PopOf(wide_) : PopOf(narrow_); }
    Entry Take();
    void Clear();

private:
    // 12 bytes an entry while every offset, size and name end fits in 32
    // bits, as in most archives; 24 for every entry once one does not. A
    // name starts where the one queued before it ends. DataX/DataY, which
    // most readers leave at 0, are kept apart (see data_).
    struct Narrow {
        uint32_t offset;
        uint32_t size;
        uint32_t nameEnd;
    };
    struct Wide {
        int64_t offset;
        int64_t size;
        std::size_t nameEnd;
    };
    struct Data {
        int32_t x;
        int32_t y;
    };

    template <typename Items>
    static std::size_t NameStartOf(const Items& items) {
        return items.size() > 1 ? items[items.size() - 2].nameEnd : 0;
    }
    template <typename Items>
    QueuedEntry BackOf(const Items& items) const {
        const auto& item = items.back();
        const std::size_t start = NameStartOf(items);
        const Data data = data_.empty() ? Data{0, 0} : data_.back();
        return {std::string_view(names_).substr(start, item.nameEnd - start), item.offset, item.size, data.x, data.y};
    }
    template <typename Items>
    void PopOf(Items& items) {
        // The last name packed is the last entry's, so its bytes go with it.
        names_.resize(NameStartOf(items));
        items.pop_back();
        if (!data_.empty()) data_.pop_back();
    }
    // Moves every entry to wide items, for good until the queue is cleared.
    void Widen();

    bool isWide_ = false;
    std::vector<Narrow> narrow_;
    std::vector<Wide> wide_;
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
