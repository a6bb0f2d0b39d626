/*
 * Checks is_iso8601_timestamp against one list of texts it must accept and one it must refuse; a
 * failure names the offending text. The accepted forms include calendar and week dates in extended
 * and basic form, times down to the hour, fractions after seconds with dot or comma, and offsets.
 * The refused forms include reduced and ordinal dates, out-of-range fields, mixed separators and
 * trailing characters.
 */
#include "roundtrip/document/timestamp.h"

#include <gtest/gtest.h>

namespace qv::roundtrip {
namespace {

TEST(Timestamp, AcceptsTheDateAndTimeFormsOfTheRule) {
    // "2000-02-29" passes while "1900-02-29" is refused, so century years are leap only when
    // divisible by 400; likewise 2020 and 2015 allow week 53.
    for (const char* text : {
             "2024-05-01T10:00:00Z",
             "2024-05-01",
             "20240501",
             "2024-05-01 10:00",
             "2024-05-01T10",
             "2024-05-01T1000",
             "2024-05-01T100000",
             "2024-05-01T10:00:00.123456",
             "2024-05-01T10:00:00,5",
             "2024-05-01T10:00:00.1234567+01:00",  // digits past the sixth are ignored
             "2026-12-14T12:23:49.042889+00:00",
             "2024-05-01T10:00:00-05",
             "2024-05-01T10:00:00+0530",
             "2024-05-01T10:00:00+23:59:59.999999",
             "2024-05-01é10:00",  // any one character between date and time
             "2024-02-29",
             "2000-02-29",
             "2024-W01",
             "2024-W01-7",
             "2024W01",
             "2024W017",
             "2020-W53",  // 2020 has 53 ISO weeks
             "2015-W53-1",
             "0001-01-01",
             "9999-12-31T23:59:59",
         }) {
        // Streaming the text names the failing case in the report.
        EXPECT_TRUE(is_iso8601_timestamp(text)) << text;
    }
}

// Refuses dates and times beyond their ranges, such as week 53 of 2024 and hour 24. "2024-05-01
// 10:00 " shows that a trailing space alone is enough to refuse the whole text.
TEST(Timestamp, RefusesWhatTheRuleDoesNot) {
    for (const char* text : {
             "",
             "2024-05",   // reduced date
             "2024-123",  // ordinal date
             "24-05-01",  // two-digit year
             "+2024-05-01",
             "0000-01-01",
             "2024-13-01",
             "2024-00-10",
             "2023-02-29",
             "1900-02-29",
             "2024-04-31",
             "2024-05-01T",
             "2024-05-01T24:00",
             "2024-05-01T10:60",
             "2024-05-01T10:00:60",
             "2024-05-01T10:0000",  // separators used inconsistently
             "2024-0501",
             "2024-05-01T10.5",  // a fraction only after seconds
             "2024-05-01T10:00:00.",
             "2024-05-01T10:00:00+24:00",
             "2024-05-01T10:00x+01:00",
             "2024-05-01T10:00:00ZZ",
             "2024-W53",  // 2024 has 52 ISO weeks
             "2024-W00",
             "2024-W01-8",
             "2024W0110",
             "2024-W011",
             "bugün",
             "2024-05-01 10:00 ",
         }) {
        // Each text must be refused on its own.
        EXPECT_FALSE(is_iso8601_timestamp(text)) << text;
    }
}

}  // namespace
}  // namespace qv::roundtrip
