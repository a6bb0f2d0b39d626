/*
 * Converts a system_clock moment into the fields the local clock shows, with microseconds and the
 * offset from UTC, and renders such fields as ISO 8601 text; local_iso formats only what it is
 * given and reads no clock or zone itself.
 */
#include "core/ids/local_time.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace qv {

LocalTime local_time(std::chrono::system_clock::time_point moment) {
    using namespace std::chrono;
    const auto micros = time_point_cast<microseconds>(moment);
    // floor, not a cast, keeps the fraction non-negative before 1970: -0.5 s gives seconds -1 and
    // 500000 microseconds.
    const auto seconds = floor<std::chrono::seconds>(micros);
    const std::time_t t = system_clock::to_time_t(seconds);
    std::tm fields{};
    long offset_seconds = 0;
#ifdef _WIN32
    localtime_s(&fields, &t);
    // _mkgmtime reads the local fields as if they were UTC, so its result minus t is local minus
    // UTC; it gets a copy because it may normalize the fields it is handed.
    std::tm copy = fields;
    offset_seconds = static_cast<long>(_mkgmtime(&copy) - t);
#else
    localtime_r(&t, &fields);
    offset_seconds = fields.tm_gmtoff;
#endif
    LocalTime out;
    out.year = fields.tm_year + 1900;
    out.month = fields.tm_mon + 1;
    out.day = fields.tm_mday;
    out.hour = fields.tm_hour;
    out.minute = fields.tm_min;
    out.second = fields.tm_sec;
    out.microsecond = static_cast<int>((micros - seconds).count());
    out.offset_minutes = static_cast<int>(offset_seconds / 60);
    return out;
}

std::string local_iso(const LocalTime& time) {
    char buf[64];
    int n = std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d", time.year, time.month,
                          time.day, time.hour, time.minute, time.second);
    std::string out(buf, static_cast<std::size_t>(n));
    if (time.microsecond != 0) {
        n = std::snprintf(buf, sizeof buf, ".%06d", time.microsecond);
        out.append(buf, static_cast<std::size_t>(n));
    }
    // An offset of -210 prints as -03:30, and zero as +00:00.
    const int offset = std::abs(time.offset_minutes);
    n = std::snprintf(buf, sizeof buf, "%c%02d:%02d", time.offset_minutes < 0 ? '-' : '+',
                      offset / 60, offset % 60);
    out.append(buf, static_cast<std::size_t>(n));
    return out;
}

}  // namespace qv
