// The driver-wide entry queue: readers add the entries they find, GetEntry
// hands them out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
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
// Names are packed one after another in blocks rather than held as a string
// each: a large directory then costs no allocation per entry. A block is
// freed as soon as the entries taken have emptied it, so the host, copying
// the names into blocks of its own as it takes them, gets this memory back
// rather than pages it has not used yet.
class EntryQueue {
public:
    void Push(const Entry& e) { Push(e.name, e.offset, e.size, e.dataX, e.dataY); }
    void Push(std::string_view name, int64_t offset, int64_t size, int32_t dataX, int32_t dataY);
    // Room for entries more, for a reader that knows its count (already
    // checked against the file's size).
    void Reserve(std::size_t entries);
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
    // name starts where the one queued before it ends, or at its block's
    // start. DataX/DataY, which most readers leave at 0, are kept apart
    // (see data_).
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

    // Names are placed by a position of their own: each block starts one
    // past the end of the block before, so a name's end tells which block
    // it is in. A name never spans two blocks.
    struct NameBlock {
        std::unique_ptr<char[]> bytes;
        std::size_t first;  // the position of bytes[0]
        std::size_t size;
    };

    // Where the last entry's name starts: where the name before it ends,
    // if that is in the same block, or else at the block's start.
    template <typename Items>
    std::size_t NameStartOf(const Items& items) const {
        const std::size_t first = blocks_.back().first;
        return items.size() > 1 && items[items.size() - 2].nameEnd >= first ? items[items.size() - 2].nameEnd : first;
    }
    template <typename Items>
    QueuedEntry BackOf(const Items& items) const {
        const auto& item = items.back();
        const std::size_t start = NameStartOf(items);
        const Data data = data_.empty() ? Data{0, 0} : data_.back();
        const NameBlock& block = blocks_.back();
        return {std::string_view(block.bytes.get() + (start - block.first), item.nameEnd - start), item.offset,
                item.size, data.x, data.y};
    }
    template <typename Items>
    void PopOf(Items& items) {
        items.pop_back();
        if (!data_.empty()) data_.pop_back();
        // The last block goes once no entry's name is in it.
        if (items.empty()) {
            blocks_.clear();
        } else if (items.back().nameEnd < blocks_.back().first) {
            blocks_.pop_back();
        }
    }
    // Where the next name of n bytes goes: after the last entry's name, in
    // a new block if the last has no room for it.
    std::size_t PlaceName(std::size_t n);
    // Moves every entry to wide items, for good until the queue is cleared.
    void Widen();

    bool isWide_ = false;
    std::vector<Narrow> narrow_;
    std::vector<Wide> wide_;
    // Empty while every entry queued has DataX and DataY 0; otherwise one
    // per item.
    std::vector<Data> data_;
    std::vector<NameBlock> blocks_;  // none while the queue is empty
};

EntryQueue& Queue();  // the driver-wide queue

void AddEntry(const Entry& entry);
// The same for a reader whose name is a view of bytes it holds.
void QueueEntry(std::string_view name, int64_t offset, int64_t size, int32_t dataX = 0, int32_t dataY = 0);

}  // namespace qrx
