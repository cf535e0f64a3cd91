// One updating progress line on standard error, shown only on a terminal.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace qrx::host {

// One per run of qrx, made by main and handed to the commands.
class Progress {
public:
    void Enable(bool enabled) { enabled_ = enabled; }
    bool enabled() const { return enabled_; }
    // Redraws at most every few hundredths of a second; a terminal is slow.
    void Show(const std::string& line);
    // Whether Show would draw now, so a caller can skip making the line.
    bool Due() const;
    void Clear();

    // The PercentCallback handed to drivers while listing. It carries no
    // context, so a Listing says whose line it draws while a driver lists.
    static void OnPercent(uint8_t percent);

    class Listing {
    public:
        Listing(Progress& progress, std::string label);
        ~Listing();
        Listing(const Listing&) = delete;
        Listing& operator=(const Listing&) = delete;
    };

private:
    static constexpr std::chrono::milliseconds kInterval{40};
    bool enabled_ = false;
    bool shown_ = false;
    std::string label_;
    std::size_t lastLength_ = 0;
    std::chrono::steady_clock::time_point lastShown_{};
};

}  // namespace qrx::host
