/*
 * Turns times into local calendar fields, keeping recent results in a small table keyed by minute.
 */
#include "local_time.h"

#include "os.h"

namespace unzip32 {

namespace {

LocalTime Convert(std::time_t time) {
    const std::tm date = qrx::os::LocalTime(time);
    return {static_cast<unsigned>(date.tm_year + 1900), static_cast<unsigned>(date.tm_mon + 1),
            static_cast<unsigned>(date.tm_mday), static_cast<unsigned>(date.tm_hour),
            static_cast<unsigned>(date.tm_min)};
}

}  // namespace

LocalTime LocalTimes::Of(std::time_t time) {
    // Earlier times bypass the slots, so no minute looked up below equals the -1 of an empty slot.
    if (time < kFirstWholeMinuteZones) return Convert(time);
    const std::time_t minute = time / kMinute;
    // Minutes 64 apart share a slot, where the later call replaces the earlier result.
    Slot& slot = slots_[static_cast<unsigned long long>(minute) % kSlots];
    if (slot.minute != minute) {
        slot.minute = minute;
        slot.local = Convert(time);
    }
    return slot.local;
}

}  // namespace unzip32
