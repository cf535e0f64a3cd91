// Palettes a run has looked for, found or not, kept so that the pictures of
// one archive cost one look-up between them instead of one each. The host
// keeps one for the run; converters given none look every time.
#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "picture.h"

namespace qrx::convert {

struct PaletteLookup {
    std::optional<Palette> palette;  // none: nothing usable was found
    std::string missing;             // then what was looked for, for the warning
};

class PaletteMemo {
public:
    // What look found the first time (kind, where) was asked for. Safe to
    // share between threads; look runs under the memo's lock.
    PaletteLookup Get(std::string_view kind, std::string_view where, const std::function<PaletteLookup()>& look);

private:
    std::mutex mutex_;
    std::map<std::string, PaletteLookup, std::less<>> found_;
};

// memo's answer when there is a memo, else look's.
PaletteLookup LookUpPalette(PaletteMemo* memo, std::string_view kind, std::string_view where,
                            const std::function<PaletteLookup()>& look);

}  // namespace qrx::convert
