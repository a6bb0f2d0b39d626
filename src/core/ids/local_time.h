#pragma once

#include <chrono>
#include <string>

namespace qv {

// A moment as the local clock shows it (the system's time zone, or TZ).
struct LocalTime {
    int year = 1970;
    int month = 1;
    int day = 1;
    int hour = 0;
    int minute = 0;
    int second = 0;
    int microsecond = 0;
    // Local time minus UTC.
    int offset_minutes = 0;
};

LocalTime local_time(std::chrono::system_clock::time_point moment);

// ISO 8601 with the offset: 2026-12-14T15:23:49.042889+03:00; the fraction
// is left out when the microseconds are exactly zero.
std::string local_iso(const LocalTime& time);

}  // namespace qv
