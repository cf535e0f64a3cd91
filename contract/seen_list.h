// transitional: the driver-wide list of numbers a reader has visited. Only the
// REZ reader used it, and its new form keeps its own set: this header, its
// source, the two clear() calls in qrx5drv_driver.cpp and the SeenList test go
// once that form is merged.
#pragma once

#include <cstdint>
#include <unordered_set>

namespace qrx {

class SeenList {
public:
    void add(int32_t value) { values_.insert(value); }
    bool contains(int32_t value) const { return values_.count(value) != 0; }
    void clear() { values_.clear(); }

private:
    std::unordered_set<int32_t> values_;
};

SeenList& Seen();  // the driver-wide list

}  // namespace qrx
