#pragma once

#include <string_view>

#include "core/json/value.h"

namespace qv::json {

// Our value type cannot hold cycles, non-text keys or foreign kinds, so the
// only ways a value can fail to be plain JSON are a non-finite float and
// nesting deeper than MAX_DEPTH. Both fail with ValueError naming the place
// as a path below `root` ($.a.b[0]["x y"]).
void check_json_compatible(const Value& value, std::string_view root = "$");
// The same for an object, without wrapping (copying) it in a value first.
void check_json_compatible(const Object& object, std::string_view root = "$");

// Checks, then returns an independent copy.
Value ensure_json_compatible(const Value& value, std::string_view root = "$");
Value ensure_json_compatible(Value&& value, std::string_view root = "$");

// Values have value semantics: nothing is ever shared, so the deep copy is the
// ordinary copy.
inline Value copy_json_value(const Value& value) { return value; }

// Renders a path step for a key: ".key" for identifiers, otherwise ["key"].
void append_key_step(std::string_view key, std::string& out);

}  // namespace qv::json
