#pragma once

#include "core/json/value.h"

namespace qv::roundtrip {

// Value equality of JSON values, as the document diff and a package's
// data.json check use it: numbers compare by value across kinds (1 equals
// 1.0, true equals 1), everything else as JSON (objects as sets of members,
// arrays pairwise). Not the type-exact equality of json::Value's ==.
bool json_values_equal(const json::Value& a, const json::Value& b);

}  // namespace qv::roundtrip
