// Local calendar time of member times, to the minute, as the listing callback
// reports it. Members of an archive were mostly written within a few minutes
// of each other, and converting every one afresh was a fifth of a listing.
#pragma once

#include <ctime>

namespace unzip32 {

struct LocalTime {
    unsigned year = 0, month = 0, day = 0, hour = 0, minute = 0;
};

class LocalTimes {
public:
    // Exact for any time: since 1980 (the first date a ZIP member can carry)
    // every zone's offset and every change of it falls on a whole minute, so
    // one conversion serves every time of the same minute.
    LocalTime Of(std::time_t time);

private:
    static constexpr std::time_t kFirstWholeMinuteZones = 315532800;  // 1980-01-01, UTC
    static constexpr std::time_t kMinute = 60;
    static constexpr unsigned kSlots = 64;  // a few distinct minutes interleaved

    struct Slot {
        std::time_t minute = -1;
        LocalTime local;
    };
    Slot slots_[kSlots];
};

}  // namespace unzip32
