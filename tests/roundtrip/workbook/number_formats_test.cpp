/*
 * Tests how workbook number formats are classed as dates and how a date serial becomes an ISO
 * date-time.
 */
#include "roundtrip/workbook/number_formats.h"

#include <gtest/gtest.h>

namespace qv::roundtrip {
namespace {

TEST(NumberFormats, DateFormatsAreToldFromOthers) {
    // Date letters count even after locale or colour brackets; letters inside quoted text,
    // exponents, currency brackets and backslash escapes do not.
    for (const char* code : {"yyyy-mm-dd", "DD.MM.YYYY HH:MM", "[h]:mm", "[$-41F]d mmmm yyyy",
                             "h:mm AM/PM", "[Red]yyyy"}) {
        EXPECT_TRUE(is_date_format(code)) << code;
    }
    for (const char* code : {"General", "0.00", "#,##0 \"days\"", "0.00E+00", "@", "[Magenta]0",
                             "[$\xe2\x82\xba-41F]#,##0.00", "\\d0"}) {
        EXPECT_FALSE(is_date_format(code)) << code;
    }
}

TEST(NumberFormats, SerialsBecomeDateTimes) {
    EXPECT_EQ(serial_to_iso(45413.0 + 10.5 / 24, false), "2024-05-01T10:30:00");
    EXPECT_EQ(serial_to_iso(1, false), "1900-01-01T00:00:00");
    // Serial 60 gives 28 February and 61 gives 1 March, so no 29 February 1900 appears.
    EXPECT_EQ(serial_to_iso(60, false), "1900-02-28T00:00:00");
    EXPECT_EQ(serial_to_iso(61, false), "1900-03-01T00:00:00");
    // 0.123456789 of a day is 10,666.667 seconds, which is 2:57:46.667, kept to milliseconds.
    EXPECT_EQ(serial_to_iso(45413.123456789, false), "2024-05-01T02:57:46.667000");
    // In the 1904 system, serial 0 is the first day of that year.
    EXPECT_EQ(serial_to_iso(0, true), "1904-01-01T00:00:00");
    // Negative serials and serials too large for a date give no value.
    EXPECT_EQ(serial_to_iso(-1, false), std::nullopt);
    EXPECT_EQ(serial_to_iso(1e9, false), std::nullopt);
}

}  // namespace
}  // namespace qv::roundtrip
