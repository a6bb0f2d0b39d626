#pragma once

#include <string_view>

#include "core/json/parse.h"
#include "core/json/value.h"
#include "core/result.h"

namespace qv::json::detail {

// A plain recursive-descent reader of RFC 8259 JSON, taken when simdjson
// refuses a text. It reads what simdjson cannot hold (integers beyond 64
// bits, a \u escape of a lone surrogate half, a float beyond the range of a
// double when the options allow an infinity) and, for a text that is not
// JSON, says what is wrong and where. Slower than simdjson, and only ever
// used after it.
Result<Value> parse_exact(std::string_view text, const ParseOptions& options);

}  // namespace qv::json::detail
