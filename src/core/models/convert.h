#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/json/value.h"

// The value conversions the records apply when they are built from their
// dictionary forms.
namespace qv::convert {

// Text form of a value: a text unchanged; a whole number (of any width) in
// decimal. Other kinds, which the program never writes into text fields, take
// their compact JSON form: null -> "null", true -> "true", 2.5 -> "2.5", arrays and
// objects as canonical JSON. Any such value changes under a round through the
// records, so the strict readers refuse it.
std::string text(const json::Value& value);

// Whole number: integers as they are, true/false as 1/0, fractions cut toward
// zero, texts holding an optionally signed run of ASCII digits with white
// space around (one sign: "+-5" is refused). A number beyond the signed
// 64-bit range throws ValueError naming `place`; anything else TypeError.
std::int64_t whole(const json::Value& value, std::string_view place);

// Truth: null, false, 0, 0.0, "", [] and {} are false; all else is true
// (the texts "false" and "0" included).
bool truth(const json::Value& value) noexcept;

}  // namespace qv::convert
