#pragma once

#include <string>

#include "core/json/value.h"

namespace qv::json {

// All writers escape only '"', '\\' and control characters below U+0020
// (\b \f \n \r \t, others as \u00xx), write other characters as themselves,
// and write floats in the shortest form that reads back to the same double
// (positional for decimal exponents -4..15 with at least one fractional
// digit, otherwise exponential with a signed exponent of two or more digits).
// A non-finite float cannot be written: the writers throw ValueError.
// Integers of any width are written as their decimal digits, exactly.

// The canonical byte form: compact, members sorted by code point at every
// level. One byte form shared by every file that must be reproducible.
std::string write_canonical(const Value& value);
void write_canonical(const Value& value, std::string& out);
// The same for an object, without wrapping (copying) it in a value first.
void write_canonical(const Object& object, std::string& out);

// For people: `indent` blanks per level, one member per line, ": " between key
// and value, members in insertion order, [] and {} for empty containers, no
// trailing newline.
std::string write_indented(const Value& value, int indent = 2);

// One line, ", " between items and ": " after keys, insertion order. The
// second form appends to `out`.
std::string write_one_line(const Value& value);
void write_one_line(const Value& value, std::string& out);

// Appends the JSON string literal of `text` (quotes included).
void append_string_literal(std::string_view text, std::string& out);

// Appends the shortest round-trip form of a finite double.
void append_float(double value, std::string& out);

}  // namespace qv::json
