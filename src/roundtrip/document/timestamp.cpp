#include "roundtrip/document/timestamp.h"

#include <string>

#include "core/text/unicode.h"

namespace qv::roundtrip {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Reads `count` digits at `pos` into `value`.
bool digits(std::string_view s, std::size_t& pos, std::size_t count, int& value) {
    if (s.size() - pos < count) return false;
    value = 0;
    for (std::size_t i = 0; i < count; ++i) {
        if (!is_digit(s[pos + i])) return false;
        value = value * 10 + (s[pos + i] - '0');
    }
    pos += count;
    return true;
}

bool is_leap(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int days_in_month(int year, int month) {
    static constexpr int DAYS[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && is_leap(year) ? 29 : DAYS[month - 1];
}

// Day of the week of 1 January, 1 = Monday .. 7 = Sunday (1 January of the
// year 1 was a Monday, and 365 days are one day more than whole weeks).
int weekday_of_new_year(int year) {
    const int y = year - 1;
    return (y + y / 4 - y / 100 + y / 400) % 7 + 1;
}

bool valid_week(int year, int week, int day) {
    if (day < 1 || day > 7 || week < 1) return false;
    if (week < 53) return true;
    if (week > 53) return false;
    // A year has 53 ISO weeks when it begins on a Thursday, or on a
    // Wednesday in a leap year.
    const int first = weekday_of_new_year(year);
    return first == 4 || (first == 3 && is_leap(year));
}

// Where the date ends and the separator stands, for the forms that have no
// fixed length: the basic week forms, whose day digit and a time written
// straight after them look alike.
std::size_t date_length(std::string_view s) {
    if (s.size() == 7) return 7;
    if (s[4] == '-') {
        if (s[5] != 'W') return 10;
        if (s.size() > 8 && s[8] == '-') return s.size() > 10 && is_digit(s[10]) ? 8 : 10;
        return 8;
    }
    if (s[4] != 'W') return 8;
    std::size_t end = 7;
    while (end < s.size() && is_digit(s[end])) ++end;
    if (end < 9) return end;
    return end % 2 == 0 ? 7 : 8;
}

bool valid_date(std::string_view date) {
    std::size_t pos = 0;
    int year = 0;
    if (!digits(date, pos, 4, year) || year < 1) return false;
    const bool dashes = pos < date.size() && date[pos] == '-';
    if (dashes) ++pos;
    if (pos < date.size() && date[pos] == 'W') {
        ++pos;
        int week = 0;
        int day = 1;
        if (!digits(date, pos, 2, week)) return false;
        if (pos < date.size()) {
            if (dashes && date[pos++] != '-') return false;
            if (!digits(date, pos, 1, day)) return false;
        }
        return pos == date.size() && valid_week(year, week, day);
    }
    int month = 0;
    int day = 0;
    if (!digits(date, pos, 2, month)) return false;
    if (dashes && (pos >= date.size() || date[pos++] != '-')) return false;
    if (!digits(date, pos, 2, day) || pos != date.size()) return false;
    return month >= 1 && month <= 12 && day >= 1 && day <= days_in_month(year, month);
}

// hh[:mm[:ss]] or hh[mm[ss]] with a fraction after the seconds; the
// number of seconds in `seconds`.
bool clock(std::string_view s, long long& seconds) {
    std::size_t pos = 0;
    int parts[3] = {0, 0, 0};
    std::size_t count = 0;
    if (!digits(s, pos, 2, parts[0])) return false;
    count = 1;
    const bool colons = pos < s.size() && s[pos] == ':';
    while (count < 3 && pos < s.size() && s[pos] != '.' && s[pos] != ',') {
        if (colons && s[pos++] != ':') return false;
        if (!digits(s, pos, 2, parts[count])) return false;
        ++count;
    }
    if (pos < s.size()) {
        if (count < 3 || (s[pos] != '.' && s[pos] != ',')) return false;
        ++pos;
        const std::size_t first = pos;
        while (pos < s.size() && is_digit(s[pos])) ++pos;
        if (pos == first || pos != s.size()) return false;
    }
    if (parts[0] > 23 || parts[1] > 59 || parts[2] > 59) return false;
    seconds = parts[0] * 3600LL + parts[1] * 60LL + parts[2];
    return true;
}

bool valid_time(std::string_view time) {
    const std::size_t sign = time.find_first_of("+-");
    long long ignored = 0;
    if (!clock(time.substr(0, sign), ignored)) return false;
    if (sign == std::string_view::npos) return true;
    long long offset = 0;
    return clock(time.substr(sign + 1), offset) && offset < 24 * 3600;
}

}  // namespace

bool is_iso8601_timestamp(std::string_view text) {
    std::string s;
    s.reserve(text.size() + 8);
    for (char c : text) {
        if (c == 'Z')
            s += "+00:00";
        else
            s += c;
    }
    if (s.size() < 7) return false;
    const std::size_t end = date_length(s);
    if (end > s.size() || !valid_date(std::string_view(s).substr(0, end))) return false;
    if (end == s.size()) return true;
    // One separator character, of any kind, then the time.
    std::size_t after = end;
    text::next_code_point(s, after);
    return after < s.size() && valid_time(std::string_view(s).substr(after));
}

}  // namespace qv::roundtrip
