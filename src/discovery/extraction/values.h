#pragma once

#include <string>

#include "core/json/value.h"

// Turning single values from other tools' files into the texts a message
// holds. Shared by the JSON readers here and by the SQLite readers.
namespace qv::discovery::detail {

// `_timestamp`: null and "" give ""; a number (true/false as 1/0) is seconds,
// or milliseconds when above 10^10, written as UTC ISO 8601 with "+00:00"
// and a six-digit fraction only when it is not zero; a number outside the
// years 1 to 9999 gives its own text; any other value its text form
// (texts unchanged, not parsed).
std::string timestamp(const json::Value& value);

// `_normalize_role`: one of "user", "assistant", "system", "tool", "unknown".
std::string normalize_role(const json::Value& value);

// `_content_to_text`: flattens a content value (text, parts, nested objects)
// to text, at most 9 levels deep (`depth` starts at 0).
std::string content_to_text(const json::Value& value, int depth = 0);

// The text form of a value where a message field takes one: texts unchanged,
// whole numbers in decimal, other kinds in their JSON form.
std::string text_form(const json::Value& value);

}  // namespace qv::discovery::detail
