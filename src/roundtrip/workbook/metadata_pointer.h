#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/json/value.h"

// Metadata travels through the workbook as one row per leaf, named by a JSON
// Pointer (RFC 6901) whose tokens always name object members.
namespace qv::roundtrip {

// The deepest pointer a Metadata row may name: the nesting limit of a
// document. A deeper one would build objects nested without bound, which
// every later copy and free walks recursively.
inline constexpr std::size_t MAX_POINTER_TOKENS = 64;

std::string escape_pointer_token(std::string_view token);
// Throws ValueError "invalid JSON pointer escape" for a "~" not followed by
// "0" or "1".
std::string unescape_pointer_token(std::string_view token);

// The leaves of an object: each member that is a non-empty object is
// entered, every other value (arrays included) is a leaf. An empty or
// non-object value at the top is one leaf with the empty pointer.
std::vector<std::pair<std::string, const json::Value*>> flatten_metadata(const json::Value& value);
std::vector<std::pair<std::string, const json::Value*>> flatten_metadata(const json::Object& value);

// "metadata-" and the SHA-256 of owner type, U+0000, owner uid, U+0000,
// pointer: the technical name of a Metadata row, which never shows the
// pointer itself.
std::string metadata_pointer_ref(std::string_view owner_type, std::string_view owner_uid,
                                 std::string_view pointer);

// Sets the member the pointer names, creating missing (or null)
// intermediate objects; the empty pointer replaces all members of `owner`
// by those of `value`, which must be an object. Throws ValueError for a
// pointer that does not begin with "/", passes through a non-object, has a
// bad escape or more than MAX_POINTER_TOKENS tokens.
void set_pointer(json::Object& owner, std::string_view pointer, json::Value value);
// Removes the member the pointer names when every step on the way exists
// and is an object; otherwise changes nothing. The empty pointer clears the
// owner. Throws ValueError for a malformed pointer as set_pointer does.
void delete_pointer(json::Object& owner, std::string_view pointer);

}  // namespace qv::roundtrip
