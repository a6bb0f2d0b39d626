#pragma once

#include <string_view>

namespace qv::roundtrip {

// Whether `text` is an ISO 8601 date or date and time as the document's
// timestamps may be written, every "Z" read as "+00:00" first: a calendar
// date YYYY-MM-DD or YYYYMMDD or a week date YYYY-Www[-D] or YYYYWww[D]
// (years 1 to 9999); optionally one separator character and a time hh,
// hh:mm, hhmm, hh:mm:ss or hhmmss with an optional fraction of seconds after
// "." or "," (digits beyond the sixth ignored); optionally a UTC offset
// ±hh, ±hhmm, ±hh:mm, ±hhmmss or ±hh:mm:ss, the seconds again with an
// optional fraction. Every component must be in range and the offset under
// 24 hours.
bool is_iso8601_timestamp(std::string_view text);

}  // namespace qv::roundtrip
