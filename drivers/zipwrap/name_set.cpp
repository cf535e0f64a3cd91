/*
 * Keeps distinct names back to back in one text and finds them by linear probing: a slot holds an
 * index into the places, and a place gives start and length in the text. Add and Contains must
 * follow the same probe path, so both take the same hash and mask.
 */
#include "name_set.h"

#include <functional>

namespace qrx::zip {

namespace {

constexpr std::size_t kFirstSlots = 64;

std::size_t HashOf(std::string_view name) { return std::hash<std::string_view>{}(name); }

}  // namespace

std::string_view NameSet::At(uint32_t slot) const {
    const Place& p = places_[slots_[slot]];
    return std::string_view(text_).substr(p.start, p.length);
}

// Kept at most half full, so every probe ends at an empty slot soon.
void NameSet::Grow() {
    // The size stays a power of two, so size - 1 works as the mask: 64 slots give 63.
    std::vector<uint32_t> slots(slots_.empty() ? kFirstSlots : slots_.size() * 2, kEmpty);
    const std::size_t mask = slots.size() - 1;
    for (uint32_t i = 0; i < places_.size(); ++i) {
        std::size_t at = HashOf(std::string_view(text_).substr(places_[i].start, places_[i].length)) & mask;
        while (slots[at] != kEmpty) at = (at + 1) & mask;
        slots[at] = i;
    }
    slots_ = std::move(slots);
}

void NameSet::Add(std::string_view name) {
    // Counts the name to come: with 64 slots, the 33rd gives 66 > 64 and doubles the table first.
    // The mask must be taken after this.
    if ((places_.size() + 1) * 2 > slots_.size()) Grow();
    const std::size_t mask = slots_.size() - 1;
    std::size_t at = HashOf(name) & mask;
    for (; slots_[at] != kEmpty; at = (at + 1) & mask) {
        if (At(static_cast<uint32_t>(at)) == name) return;
    }
    // A listing is bounded by its archive's directory, far below 4 GiB of names.
    places_.push_back({static_cast<uint32_t>(text_.size()), static_cast<uint32_t>(name.size())});
    text_.append(name);
    slots_[at] = static_cast<uint32_t>(places_.size() - 1);
}

bool NameSet::Contains(std::string_view name) const {
    if (slots_.empty()) return false;
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t at = HashOf(name) & mask; slots_[at] != kEmpty; at = (at + 1) & mask) {
        if (At(static_cast<uint32_t>(at)) == name) return true;
    }
    return false;
}

void NameSet::Clear() {
    text_.clear();
    places_.clear();
    slots_.clear();
}

}  // namespace qrx::zip
