#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/xml/xml_parser.h"

// Spreadsheets store dates as numbers with a date format on the cell's
// style. A date a person types into a text column must come back as a
// date-time, not as its serial number.
namespace qv::roundtrip {

// Whether a number format code shows a date or a time (a d, m, y, h or s
// outside quoted text, escapes and [colour] or [$-locale] brackets).
bool is_date_format(std::string_view code);

// The styles (cellXfs, by index) whose number format is a date.
class DateStyles {
  public:
    DateStyles() = default;
    // From the parsed styles part.
    explicit DateStyles(const xml::Element& style_sheet);

    bool is_date(std::size_t style) const noexcept {
        return style < dates_.size() && dates_[style];
    }

  private:
    std::vector<bool> dates_;
};

// "YYYY-MM-DDTHH:MM:SS" with ".ffffff" when there is a fraction (rounded to
// milliseconds), of a serial in the 1900 system (with its phantom 29
// February) or the 1904 system; nullopt outside the years 1900 to 9999.
std::optional<std::string> serial_to_iso(double serial, bool date1904);

}  // namespace qv::roundtrip
