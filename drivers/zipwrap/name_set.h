// The names of a listing's members, kept in one block of text with an open
// hash table of their places: adding a name costs no allocation of its own,
// and a listing of many members is freed in three pieces.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qrx::zip {

class NameSet {
public:
    void Add(std::string_view name);
    bool Contains(std::string_view name) const;
    void Clear();

private:
    struct Place {
        uint32_t start = 0;
        uint32_t length = 0;
    };
    static constexpr uint32_t kEmpty = UINT32_MAX;

    std::string_view At(uint32_t slot) const;
    void Grow();

    std::string text_;
    std::vector<Place> places_;
    std::vector<uint32_t> slots_;  // index into places_, or kEmpty; a power of two long
};

}  // namespace qrx::zip
