/*
 * Checks that local_time turns a system_clock moment into the clock fields and UTC offset of the
 * zone set by a scoped TZ, and that local_iso prints them with microseconds and a signed offset.
 */
#include "core/ids/local_time.h"

#include <gtest/gtest.h>

#include <ctime>

#include "support/scoped_env.h"

namespace qv {
namespace {

using namespace std::chrono;

TEST(LocalTime, ShowsTheLocalClockWithItsOffset) {
    // 2026-01-02T03:04:05.000006Z
    const system_clock::time_point moment{microseconds{1767323045000006LL}};
    {
        test::ScopedTimeZone zone("TRT-3");
        const LocalTime t = local_time(moment);
        EXPECT_EQ(t.hour, 6);
        EXPECT_EQ(t.offset_minutes, 180);
        EXPECT_EQ(local_iso(t), "2026-01-02T06:04:05.000006+03:00");
    }
    {
        // POSIX TZ offsets count west as positive: TRT-3 is three hours ahead (03:04 reads 06:04,
        // offset 180), while +3:30 is behind, so 03:04:05 becomes 23:34:05 the day before.
        test::ScopedTimeZone zone("NST+3:30");
        EXPECT_EQ(local_iso(local_time(moment)), "2026-01-01T23:34:05.000006-03:30");
    }
    {
        test::ScopedTimeZone zone("UTC0");
        EXPECT_EQ(local_iso(local_time(system_clock::time_point{seconds{1767323045}})),
                  "2026-01-02T03:04:05+00:00");
    }
}

}  // namespace
}  // namespace qv
