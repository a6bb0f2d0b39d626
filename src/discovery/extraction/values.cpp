/*
 * Turns single JSON values from other tools' records into the texts a message holds. timestamp()
 * sends numbers through iso_from_whole or iso_from_fraction, which choose between seconds and
 * milliseconds and refuse values whose microsecond count would overflow; when no time results, the
 * value's text_form is kept. normalize_role folds the text, then tries exact aliases and then
 * substring rules. content_to_text recurses through arrays and objects, joining non-blank pieces
 * with newlines; an object without any text-like member falls back to object_as_json.
 */
#include "discovery/extraction/values.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

#include "core/errors.h"
#include "core/ids/ids.h"
#include "core/json/write.h"
#include "core/models/convert.h"
#include "core/text/unicode.h"
#include "discovery/extraction/folded_keys.h"

namespace qv::discovery::detail {

namespace {

// Numbers above this are taken as milliseconds (10^10 seconds is the year 2286).
constexpr std::int64_t MILLISECONDS_ABOVE = 10'000'000'000;
// content_to_text gives up only when depth exceeds this, so levels 0 through 8 are read.
constexpr int MAX_CONTENT_DEPTH = 8;
// Counted in code points, not bytes; longer JSON is cut and ends in "\n…".
constexpr std::size_t MAX_JSON_CONTENT_CHARS = 100'000;

// Milliseconds are multiplied by 1000 and seconds by 1'000'000 to get microseconds, e.g.
// 1700000000 seconds and 1700000000000 milliseconds both give 1.7e15.
std::optional<std::string> iso_from_whole(std::int64_t number) {
    constexpr std::int64_t LIMIT = std::numeric_limits<std::int64_t>::max() / 1'000'000;
    if (number > MILLISECONDS_ABOVE) {
        if (number > std::numeric_limits<std::int64_t>::max() / 1000) return std::nullopt;
        return iso_from_unix_micros(number * 1000);
    }
    // Only the negative side needs this guard: positive seconds stay at or below 10^10, so times
    // 10^6 they fit easily.
    if (number < -LIMIT) return std::nullopt;
    return iso_from_unix_micros(number * 1'000'000);
}

// The fraction is split off before scaling, e.g. 1700000000.5 gives 1700000000 whole seconds plus
// 500000 microseconds. A negative fraction keeps its sign, so -1.25 gives -1250000.
std::optional<std::string> iso_from_fraction(double number) {
    if (!std::isfinite(number)) return std::nullopt;
    const double seconds =
        number > static_cast<double>(MILLISECONDS_ABOVE) ? number / 1000 : number;
    // Far outside the years 1 to 9999; also keeps the conversion below defined.
    if (std::fabs(seconds) > 1e12) return std::nullopt;
    double whole = 0;
    const double fraction = std::modf(seconds, &whole);
    // Round half to even, as the usual date libraries do for fractions.
    const auto micros = static_cast<std::int64_t>(whole) * 1'000'000 +
                        static_cast<std::int64_t>(std::nearbyint(fraction * 1e6));
    return iso_from_unix_micros(micros);
}

// The roles other tools use for the five roles of the program.
std::string_view role_alias(std::string_view role) {
    // Matched against text that normalize_role has already case-folded, with "-" turned into "_".
    if (role == "human" || role == "client" || role == "prompt" || role == "input") return "user";
    if (role == "ai" || role == "bot" || role == "model" || role == "response" ||
        role == "output") {
        return "assistant";
    }
    if (role == "developer") return "system";
    if (role == "function" || role == "tool_result" || role == "tool_use" || role == "command")
        return "tool";
    return role;
}

bool contains(std::string_view text, std::string_view part) {
    return text.find(part) != std::string_view::npos;
}

bool ends_with(std::string_view text, std::string_view tail) {
    return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

std::string join_lines(const std::vector<std::string>& parts) {
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) out += '\n';
        out += parts[i];
    }
    return out;
}

bool is_identity_key(std::string_view key) {
    const std::string folded = text::casefold(key);
    return folded == "id" || folded == "hash" || folded == "uuid" || folded == "parentid" ||
           folded == "parent_id";
}

// An object without any text-like member is shown as its JSON, minus the
// identifiers that only add noise.
std::string object_as_json(const json::Object& object) {
    // Member order is kept; only the identity keys are left out.
    json::Object copy;
    copy.reserve(object.size());
    for (const auto& [key, value] : object) {
        if (!is_identity_key(key)) copy.append_unchecked(key, value);
    }
    std::string out;
    try {
        out = json::write_indented(json::Value(std::move(copy)), 2);
    } catch (const ValueError&) {
        return text_form(json::Value(object));
    }
    // The byte size is checked first because it is cheap: a text of at most 100000 bytes cannot
    // hold more code points than that.
    if (out.size() > MAX_JSON_CONTENT_CHARS &&
        text::code_point_length(out) > MAX_JSON_CONTENT_CHARS) {
        out.resize(text::prefix_code_points(out, MAX_JSON_CONTENT_CHARS).size());
        out += "\n\u2026";
    }
    return out;
}

}  // namespace

std::string text_form(const json::Value& value) {
    switch (value.kind()) {
        case json::Kind::null:
            return {};
        case json::Kind::boolean:
            // Booleans are written capitalised, not as JSON true/false.
            return value.as_bool() ? "True" : "False";
        default:
            try {
                return convert::text(value);
            } catch (const ValueError&) {
                // A container holding a non-finite number has no JSON form.
                return {};
            }
    }
}

std::string timestamp(const json::Value& value) {
    std::optional<std::string> iso;
    switch (value.kind()) {
        case json::Kind::null:
            return {};
        case json::Kind::text:
            return value.as_text();
        case json::Kind::boolean:
            // true is one second after the Unix epoch; false is the epoch itself.
            iso = iso_from_whole(value.as_bool() ? 1 : 0);
            break;
        case json::Kind::integer:
            // An integer beyond 64 bits is no time: its digits are kept.
            if (const auto whole = value.to_int64()) iso = iso_from_whole(*whole);
            break;
        case json::Kind::floating:
            iso = iso_from_fraction(value.as_float());
            break;
        default:
            return text_form(value);
    }
    // A number outside the range the conversion accepts keeps its own text.
    return iso ? std::move(*iso) : text_form(value);
}

std::string normalize_role(const json::Value& value) {
    if (!convert::truth(value)) return "unknown";
    // Turning hyphens into underscores lets "tool-result" match the "tool_result" alias.
    std::string role = text::casefold(text::trim(text_form(value)));
    for (char& c : role) {
        if (c == '-') c = '_';
    }
    const std::string_view aliased = role_alias(role);
    // Only these four may come from the alias step: any other text, "unknown" included, goes on to
    // the substring rules.
    if (aliased == "tool" || aliased == "user" || aliased == "system" || aliased == "assistant") {
        return std::string(aliased);
    }
    // The checks run in this order, so "assistant_to_user" is "assistant" and "chat_response" is
    // "assistant" as well.
    if (contains(role, "assistant") || ends_with(role, "_response")) return "assistant";
    if (contains(role, "user") || contains(role, "human")) return "user";
    if (contains(role, "system") || contains(role, "developer")) return "system";
    if (contains(role, "tool") || contains(role, "function") || contains(role, "command"))
        return "tool";
    return "unknown";
}

std::string content_to_text(const json::Value& value, int depth) {
    if (depth > MAX_CONTENT_DEPTH) return {};
    switch (value.kind()) {
        case json::Kind::null:
            return {};
        case json::Kind::text:
            return value.as_text();
        case json::Kind::array: {
            std::vector<std::string> parts;
            for (const json::Value& item : value.as_array()) {
                std::string part = content_to_text(item, depth + 1);
                const std::string_view trimmed = text::trim(part);
                if (trimmed.empty()) continue;
                // A part that needed no trimming is moved as it is rather than copied.
                if (trimmed.size() == part.size()) {
                    parts.push_back(std::move(part));
                } else {
                    parts.emplace_back(trimmed);
                }
            }
            return join_lines(parts);
        }
        case json::Kind::object: {
            const json::Object& object = value.as_object();
            const FoldedKeys view(object);
            std::vector<std::string> collected;
            // The order of these keys sets the order of the joined pieces.
            for (const std::string_view key :
                 {"text", "content", "message", "body", "input", "output", "result", "value",
                  "thinking", "reasoning", "summary"}) {
                const json::Value* found = view.first({key});
                if (found == nullptr) continue;
                std::string piece = content_to_text(*found, depth + 1);
                if (text::is_blank(piece)) continue;
                bool seen = false;
                // Equal pieces are kept once, so {"text":"hi","content":"hi"} gives "hi" rather
                // than "hi\nhi".
                for (const std::string& earlier : collected) seen = seen || earlier == piece;
                if (!seen) collected.push_back(std::move(piece));
            }
            if (!collected.empty()) return join_lines(collected);
            return object_as_json(object);
        }
        default:
            return text_form(value);
    }
}

}  // namespace qv::discovery::detail
