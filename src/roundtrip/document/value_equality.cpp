/*
 * Decides value equality of two JSON values for the document diff. Numbers of any kind meet in
 * numbers_equal, with booleans counting as 0 and 1. Arrays are compared element by element, and
 * objects member by member whatever their order. A float meeting an integer goes through
 * integral_double_equals.
 */
#include "roundtrip/document/value_equality.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <string_view>

namespace qv::roundtrip {

namespace {

using json::Kind;
using json::Value;

// Value equality of the diff: numbers compare by value across kinds (1
// equals 1.0, true equals 1), everything else as JSON.
bool is_number(const Value& v) { return v.is_int() || v.is_float() || v.is_bool(); }

// A double equals an integer only when it is finite and whole, so 2.5 never equals 2. Inside the
// int64 range it is cast and compared; the bounds are -2^63 and 2^63, the upper one excluded so
// the cast cannot overflow.
bool integral_double_equals(double d, const Value& integer) {
    if (!std::isfinite(d) || d != std::trunc(d)) return false;
    if (const auto i = integer.to_int64()) {
        return d >= -9223372036854775808.0 && d < 9223372036854775808.0 &&
               static_cast<std::int64_t>(d) == *i;
    }
    // A wide integer against a double's exact digits.
    char buffer[400];
    // An integer wider than int64 is compared as text. The double is printed in fixed notation
    // with no fraction digits, 1e20 as "100000000000000000000", then matched against the integer's
    // digits. The largest finite double needs 309 digits, well within the buffer.
    const auto res = std::to_chars(buffer, buffer + sizeof buffer, d, std::chars_format::fixed, 0);
    return std::string_view(buffer, static_cast<std::size_t>(res.ptr - buffer)) ==
           integer.big_int_digits();
}

bool numbers_equal(const Value& a, const Value& b) {
    // Booleans become 0 or 1 first, so true equals 1 and 1.0.
    const Value x = a.is_bool() ? Value(a.as_bool() ? 1 : 0) : a;
    const Value y = b.is_bool() ? Value(b.as_bool() ? 1 : 0) : b;
    if (x.is_float() && y.is_float()) return x.as_float() == y.as_float();
    if (x.is_float()) return integral_double_equals(x.as_float(), y);
    if (y.is_float()) return integral_double_equals(y.as_float(), x);
    return x == y;
}

}  // namespace

bool json_values_equal(const Value& a, const Value& b) {
    // A number pair skips the kind check below, so an int and a float can still be equal.
    if (is_number(a) && is_number(b)) return numbers_equal(a, b);
    if (a.kind() != b.kind()) return false;
    switch (a.kind()) {
        case Kind::array: {
            const json::Array& x = a.as_array();
            const json::Array& y = b.as_array();
            if (x.size() != y.size()) return false;
            for (std::size_t i = 0; i < x.size(); ++i) {
                if (!json_values_equal(x[i], y[i])) return false;
            }
            return true;
        }
        case Kind::object: {
            const json::Object& x = a.as_object();
            const json::Object& y = b.as_object();
            if (x.size() != y.size()) return false;
            // The sizes already match, so finding every key of x in y proves that both hold the
            // same keys.
            for (const auto& [key, item] : x) {
                const Value* other = y.find(key);
                if (other == nullptr || !json_values_equal(item, *other)) return false;
            }
            return true;
        }
        default:
            return a == b;
    }
}

}  // namespace qv::roundtrip
