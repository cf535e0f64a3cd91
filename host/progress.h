// One updating progress line on standard error, shown only on a terminal.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace qrx::host {

class Progress {
public:
    static Progress& Instance();

    void Enable(bool enabled) { enabled_ = enabled; }
    bool enabled() const { return enabled_; }
    // Redraws at most every few hundredths of a second; a terminal is slow.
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
    std::chrono::steady_clock::time_point lastShown_{};
};

}  // namespace qrx::host
