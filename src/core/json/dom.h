#pragma once

#include <simdjson.h>

#include "core/json/value.h"

// For readers that take a few fields straight from simdjson's parsed
// document instead of building the whole value first.
namespace qv::json {

// An element of a document parsed by a simdjson::dom::parser allocated for
// MAX_DEPTH + 1 levels, as Parser would have built it in the forgiving
// mode: a repeated key keeps the later value, at the place of the first.
Value value_of(simdjson::dom::element element);

}  // namespace qv::json
