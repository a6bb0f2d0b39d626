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
            return std::to_string(value.as_int());
        case json::Kind::null:
            return "null";
        case json::Kind::boolean:
            return value.as_bool() ? "true" : "false";
        case json::Kind::floating: {
            std::string out;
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

std::int64_t whole(const json::Value& value, std::string_view place) {
    switch (value.kind()) {
        case json::Kind::integer:
            return value.as_int();
        case json::Kind::boolean:
            return value.as_bool() ? 1 : 0;
        case json::Kind::floating: {
            const double d = std::trunc(value.as_float());
            // 2^63 is exactly representable; anything at or beyond it does not fit.
            if (std::isfinite(d) && d >= -9223372036854775808.0 && d < 9223372036854775808.0) {
                return static_cast<std::int64_t>(d);
            }
            break;
        }
        case json::Kind::text: {
            std::string_view t = text::trim(value.as_text());
            if (!t.empty() && t.front() == '+') t.remove_prefix(1);
            std::int64_t out = 0;
            const auto res = std::from_chars(t.data(), t.data() + t.size(), out);
            if (!t.empty() && t.front() != '+' && res.ec == std::errc() &&
                res.ptr == t.data() + t.size())
                return out;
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
            return value.as_int() != 0;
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
