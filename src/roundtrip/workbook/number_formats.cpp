/*
 * Tells which cell styles display dates and turns spreadsheet date serials into ISO 8601 text.
 * DateStyles reads a styles part: custom number formats are classified by scanning their format
 * codes, and each cellXfs entry, in order, records whether its format id is a date, so position i
 * holds the flag of the i-th entry. A custom id takes precedence over the built-in table.
 * serial_to_iso handles both the 1900 and the 1904 date systems.
 */
#include "roundtrip/workbook/number_formats.h"

#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>

namespace qv::roundtrip {

namespace {

// Built-in formats that show dates or times.
bool builtin_date(int id) {
    return (id >= 14 && id <= 22) || (id >= 27 && id <= 36) || (id >= 45 && id <= 47) ||
           (id >= 50 && id <= 58);
}

// Gives -1 when the attribute is absent or does not begin with a number, because from_chars leaves
// value untouched on failure; an xf without numFmtId then matches no built-in date id.
int attribute_int(const xml::Element& e, std::string_view name) {
    const std::string* text = e.attribute(name);
    int value = -1;
    if (text != nullptr) std::from_chars(text->data(), text->data() + text->size(), value);
    return value;
}

}  // namespace

// Scans outside quoted text for d, m, y, h or s: "0.00" and #,##0 "days" are not dates,
// "yyyy-mm-dd" is, and "[Red]0" is not while "[h]:mm" is.
bool is_date_format(std::string_view code) {
    bool quoted = false;
    for (std::size_t i = 0; i < code.size(); ++i) {
        const char c = code[i];
        if (quoted) {
            quoted = c != '"';
            continue;
        }
        switch (c) {
            case '"':
                quoted = true;
                break;
            case '\\':
            case '_':
            case '*':
                // Skips the character after the marker, so "\d" or "_)" does not count as a date
                // letter.
                ++i;
                break;  // the next character is literal (or padding)
            case '[': {
                const std::size_t close = code.find(']', i);
                // An unclosed bracket ends the scan as not a date.
                if (close == std::string_view::npos) return false;
                // [h], [mm], [ss]: elapsed time; other brackets are colours
                // and locales.
                const std::string_view inner = code.substr(i + 1, close - i - 1);
                const bool elapsed =
                    !inner.empty() &&
                    std::string_view("hHmMsS").find(inner[0]) != std::string_view::npos &&
                    inner.find_first_not_of(inner[0]) == std::string_view::npos;
                if (elapsed) return true;
                i = close;
                break;
            }
            case 'd':
            case 'D':
            case 'm':
            case 'M':
            case 'y':
            case 'Y':
            case 'h':
            case 'H':
            case 's':
            case 'S':
                return true;
            default:
                break;
        }
    }
    return false;
}

DateStyles::DateStyles(const xml::Element& style_sheet) {
    std::map<int, bool> custom;
    for (const xml::Element& section : style_sheet.children) {
        if (section.local != "numFmts") continue;
        for (const xml::Element& format : section.children) {
            const std::string* code = format.attribute("formatCode");
            if (format.local == "numFmt" && code != nullptr) {
                custom[attribute_int(format, "numFmtId")] = is_date_format(*code);
            }
        }
    }
    // A second pass, so cellXfs resolve against every custom format whatever order the sections
    // appear in.
    for (const xml::Element& section : style_sheet.children) {
        if (section.local != "cellXfs") continue;
        for (const xml::Element& xf : section.children) {
            if (xf.local != "xf") continue;
            const int id = attribute_int(xf, "numFmtId");
            const auto found = custom.find(id);
            dates_.push_back(found != custom.end() ? found->second : builtin_date(id));
        }
    }
}

std::optional<std::string> serial_to_iso(double serial, bool date1904) {
    // NaN, infinities, negatives and serials above the bound give no text.
    if (!std::isfinite(serial) || serial < 0 || serial > 2958466.0) return std::nullopt;
    using namespace std::chrono;
    // Milliseconds, as spreadsheet programs keep no finer time.
    const auto total_ms = static_cast<long long>(std::llround(serial * 86400000.0));
    // Serial 1.5 becomes 129600000 ms, which is day 1 plus 43200000 ms, printed as 12:00:00.
    const long long day_count = total_ms / 86400000;
    long long ms = total_ms % 86400000;
    sys_days date;
    // In the 1904 system serial 0 is 1904-01-01.
    if (date1904) {
        date = sys_days(year{1904} / January / 1) + days{day_count};
    } else if (day_count < 60) {
        date = sys_days(year{1899} / December / 31) + days{day_count};
    } else if (day_count == 60) {
        // The 1900 system's 29 February 1900, which never was.
        date = sys_days(year{1900} / February / 28);
    } else {
        date = sys_days(year{1899} / December / 30) + days{day_count};
    }
    const year_month_day ymd(date);
    // The serial bound still lets the 1904 system pass year 9999, which this second check refuses.
    if (static_cast<int>(ymd.year()) > 9999) return std::nullopt;
    const long long hours = ms / 3600000;
    ms %= 3600000;
    const long long minutes = ms / 60000;
    ms %= 60000;
    const long long seconds = ms / 1000;
    ms %= 1000;
    char text[40];
    std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02lld:%02lld:%02lld",
                  static_cast<int>(ymd.year()), static_cast<unsigned>(ymd.month()),
                  static_cast<unsigned>(ymd.day()), hours, minutes, seconds);
    std::string out = text;
    // A non-zero millisecond part is written as six fractional digits: 123 ms gives ".123000".
    if (ms != 0) {
        std::snprintf(text, sizeof text, ".%03lld000", ms);
        out += text;
    }
    return out;
}

}  // namespace qv::roundtrip
