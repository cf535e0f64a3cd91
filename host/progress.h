// One updating progress line on standard error, shown only on a terminal.
#pragma once

#include <cstdint>
#include <string>

namespace qrx::host {

class Progress {
public:
    static Progress& Instance();

    void Enable(bool enabled) { enabled_ = enabled; }
    bool enabled() const { return enabled_; }
    void Show(const std::string& line);
    void Clear();

    // The PercentCallback handed to drivers while listing.
    static void OnPercent(uint8_t percent);
    void SetListing(const std::string& label) { label_ = label; }

private:
    bool enabled_ = false;
    bool shown_ = false;
    std::string label_;
    std::size_t lastLength_ = 0;
};

}  // namespace qrx::host
