#include "progress.h"

#include <cstdio>

namespace qrx::host {

namespace {
// The progress line of the listing that runs now, if any.
Progress* listening = nullptr;
}  // namespace

Progress::Listing::Listing(Progress& progress, std::string label) {
    progress.label_ = std::move(label);
    listening = &progress;
}

Progress::Listing::~Listing() {
    if (listening) listening->Clear();
    listening = nullptr;
}

bool Progress::Due() const {
    return enabled_ && (!shown_ || std::chrono::steady_clock::now() - lastShown_ >= kInterval);
}

void Progress::Show(const std::string& line) {
    if (!enabled_) return;
    const auto now = std::chrono::steady_clock::now();
    if (shown_ && now - lastShown_ < kInterval) return;
    lastShown_ = now;
    std::string padded = line;
    if (padded.size() < lastLength_) padded.append(lastLength_ - padded.size(), ' ');
    std::fprintf(stderr, "\r%s", padded.c_str());
    std::fflush(stderr);
    lastLength_ = line.size();
    shown_ = true;
}

void Progress::Clear() {
    if (!enabled_ || !shown_) return;
    std::fprintf(stderr, "\r%s\r", std::string(lastLength_, ' ').c_str());
    std::fflush(stderr);
    shown_ = false;
    lastLength_ = 0;
}

void Progress::OnPercent(uint8_t percent) {
    // Drivers call this once per entry: the line is made only when it is drawn.
    if (listening && listening->Due()) listening->Show(listening->label_ + " " + std::to_string(percent) + "%");
}

}  // namespace qrx::host
