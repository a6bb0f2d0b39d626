/*
 * Converts JSON values to text, whole numbers and truth values while records are read from their
 * dictionary forms. Each function switches on the value's kind. whole reports range failures as
 * ValueError through out_of_range, and any other unusable value as TypeError.
 */
#include "core/models/convert.h"

#include <charconv>
#include <cmath>
#include <limits>

#include "core/errors.h"
#include "core/json/write.h"
#include "core/text/unicode.h"

namespace qv::convert {

std::string text(const json::Value& value) {
    switch (value.kind()) {
        case json::Kind::text:
            return value.as_text();
        case json::Kind::integer:
            return value.int_text();
        case json::Kind::null:
            return "null";
        case json::Kind::boolean:
            return value.as_bool() ? "true" : "false";
        case json::Kind::floating: {
            std::string out;
            // append_float refuses non-finite numbers, so they get the spellings NaN, Infinity and
            // -Infinity here instead.
            if (std::isfinite(value.as_float())) {
                json::append_float(value.as_float(), out);
            } else {
                out = std::isnan(value.as_float())
                          ? "NaN"
                          : (value.as_float() > 0 ? "Infinity" : "-Infinity");
            }
            return out;
        }
        case json::Kind::array:
        case json::Kind::object:
            return json::write_canonical(value);
    }
    return {};
}

namespace {

[[noreturn]] void out_of_range(std::string_view place) {
    throw ValueError("Whole number at " + std::string(place) +
                     " is beyond the signed 64-bit range");
}

}  // namespace

std::int64_t whole(const json::Value& value, std::string_view place) {
    switch (value.kind()) {
        case json::Kind::integer:
            // to_int64 is empty for an integer beyond the int64 range. out_of_range never returns,
            // so control never falls into the boolean case.
            if (const auto i = value.to_int64()) return *i;
            out_of_range(place);
        case json::Kind::boolean:
            return value.as_bool() ? 1 : 0;
        case json::Kind::floating: {
            // Truncates toward zero: 3.9 gives 3 and -3.9 gives -3. An infinite or NaN value falls
            // through to the TypeError below.
            const double d = std::trunc(value.as_float());
            if (!std::isfinite(d)) break;
            // 2^63 is exactly representable; anything at or beyond it does not fit.
            if (d >= -9223372036854775808.0 && d < 9223372036854775808.0)
                return static_cast<std::int64_t>(d);
            out_of_range(place);
        }
        case json::Kind::text: {
            // One optional sign, then digits: "+-5" and "-+5" are no numbers.
            std::string_view t = text::trim(value.as_text());
            const bool plus = !t.empty() && t.front() == '+';
            // from_chars rejects a leading '+', so it is removed here, while a '-' stays for
            // from_chars to read. After a removed '+', a following '-' counts as a non-digit:
            // "+-5" is refused, and " -42 " gives -42.
            if (plus) t.remove_prefix(1);
            const std::string_view digits =
                !plus && !t.empty() && t.front() == '-' ? t.substr(1) : t;
            if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos)
                break;
            std::int64_t out = 0;
            const auto res = std::from_chars(t.data(), t.data() + t.size(), out);
            // All-digit text too long for int64, such as twenty nines, is a range error rather
            // than a type error.
            if (res.ec == std::errc::result_out_of_range) out_of_range(place);
            if (res.ec == std::errc() && res.ptr == t.data() + t.size()) return out;
            break;
        }
        default:
            break;
    }
    throw TypeError("Expected a whole number at " + std::string(place) + ", got " +
                    json::kind_name(value.kind()));
}

bool truth(const json::Value& value) noexcept {
    switch (value.kind()) {
        case json::Kind::null:
            return false;
        case json::Kind::boolean:
            return value.as_bool();
        case json::Kind::integer:
            // A wide integer is never zero.
            return value.is_big_int() || value.as_int() != 0;
        case json::Kind::floating:
            return value.as_float() != 0.0;
        case json::Kind::text:
            return !value.as_text().empty();
        case json::Kind::array:
            return !value.as_array().empty();
        case json::Kind::object:
            return !value.as_object().empty();
    }
    return false;
}

}  // namespace qv::convert
