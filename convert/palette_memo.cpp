#include "palette_memo.h"

namespace qrx::convert {

PaletteLookup PaletteMemo::Get(std::string_view kind, std::string_view where,
                               const std::function<PaletteLookup()>& look) {
    // A NUL cannot occur in a path, so kind and where never run together.
    std::string key(kind);
    key.push_back('\0');
    key.append(where);
    const std::lock_guard<std::mutex> lock(mutex_);
    if (const auto it = found_.find(key); it != found_.end()) return it->second;
    return found_.emplace(std::move(key), look()).first->second;
}

PaletteLookup LookUpPalette(PaletteMemo* memo, std::string_view kind, std::string_view where,
                            const std::function<PaletteLookup()>& look) {
    return memo ? memo->Get(kind, where, look) : look();
}

}  // namespace qrx::convert
