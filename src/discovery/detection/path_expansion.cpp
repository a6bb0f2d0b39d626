/*
 * Expands variable references in path text in three passes. The first replaces %NAME% from a given
 * map, or from the process environment when the map is empty. The second applies the platform's
 * own rules against env::get: %NAME%, ${NAME} and $NAME with quoting and doubled signs on Windows,
 * or $NAME and ${NAME} elsewhere. The last replaces a leading "~" with the home folder. Unknown
 * names are left as written in each pass, and values from the first pass are scanned again by the
 * second.
 */
#include "discovery/detection/path_expansion.h"

#include <utility>
#include <vector>

#include "core/environment.h"
#include "core/text/unicode.h"

namespace qv {

namespace {

#ifdef _WIN32
constexpr bool WINDOWS = true;
#else
constexpr bool WINDOWS = false;
#endif

bool is_ascii(std::string_view text) noexcept {
    for (char c : text) {
        // Any byte with the high bit set means the text is not pure ASCII.
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    }
    return true;
}

// Variable names are nearly always ASCII; spare them the full Unicode mapping.
std::string upper_name(std::string_view name) {
    // Non-ASCII names go through the full Unicode upper-casing.
    if (!is_ascii(name)) return text::upper(name);
    std::string out(name);
    for (char& c : out) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return out;
}

bool is_word_char(char c) noexcept {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

std::unordered_map<std::string, std::string> upper_cased(const EnvironmentMap& env) {
    std::unordered_map<std::string, std::string> out;
    // An empty map selects the whole process environment. Names that upper-case alike overwrite
    // each other, and the last one wins.
    if (env.empty()) {
        for (auto& [name, value] : env::all())
            out.insert_or_assign(upper_name(name), std::move(value));
    } else {
        for (const auto& [name, value] : env) out.insert_or_assign(upper_name(name), value);
    }
    return out;
}

std::string expand_percent_references(std::string_view text, const EnvironmentMap& env) {
    if (text.find('%') == std::string_view::npos) return std::string(text);
    const auto lookup = upper_cased(env);
    std::string out;
    out.reserve(text.size());
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t open = text.find('%', pos);
        // When no '%' remains, open is npos, so close is npos too and the loop ends.
        const std::size_t close = open == std::string_view::npos ? open : text.find('%', open + 1);
        // A lone '%' with no partner is copied, along with the rest, by the final append.
        if (close == std::string_view::npos) break;
        out.append(text, pos, open - pos);
        // Example: "a%%PATH%" first appends "a%" with pos at 2. That second sign then pairs with
        // the last one, so PATH is looked up.
        if (close == open + 1) {
            // "%%" names nothing; the second sign may open a reference.
            out += '%';
            pos = close;
            continue;
        }
        const auto found = lookup.find(upper_name(text.substr(open + 1, close - open - 1)));
        if (found != lookup.end()) {
            out += found->second;
        } else {
            // An unknown name is copied with both signs. pos moves past the closing sign, so that
            // sign does not open another reference.
            out.append(text, open, close - open + 1);
        }
        pos = close + 1;
    }
    out.append(text, pos);
    return out;
}

// POSIX rules: $NAME (letters, digits, '_') and ${NAME}.
std::string expand_posix(std::string_view text, const detail::VariableLookup& lookup) {
    std::string out;
    out.reserve(text.size());
    std::size_t pos = 0;
    while (pos < text.size()) {
        const char c = text[pos];
        // A '$' at the very end is copied as is.
        if (c != '$' || pos + 1 >= text.size()) {
            out += c;
            ++pos;
            continue;
        }
        std::size_t end = pos + 1;
        std::string_view name;
        if (text[end] == '{') {
            const std::size_t close = text.find('}', end + 1);
            // "${" with no closing '}' keeps the '$' literal, and scanning resumes at the '{'.
            if (close == std::string_view::npos) {
                out += c;
                ++pos;
                continue;
            }
            name = text.substr(end + 1, close - end - 1);
            end = close + 1;
        } else {
            while (end < text.size() && is_word_char(text[end])) ++end;
            // A '$' followed by no word character, as in "$/", is literal.
            if (end == pos + 1) {
                out += c;
                ++pos;
                continue;
            }
            name = text.substr(pos + 1, end - pos - 1);
        }
        // "${}" has an empty name and is copied as written.
        const auto value = name.empty() ? std::nullopt : lookup(name);
        out += value ? std::string_view(*value) : text.substr(pos, end - pos);
        pos = end;
    }
    return out;
}

// Windows rules: '...' is copied untouched, "%%" and "$$" give one sign,
// %NAME%, ${NAME} and $NAME (letters, digits, '_', '-').
std::string expand_windows(std::string_view text, const detail::VariableLookup& lookup) {
    const auto var_char = [](char c) { return is_word_char(c) || c == '-'; };
    const auto value_or = [&](std::string_view name, std::string_view as_written) {
        const auto value = name.empty() ? std::nullopt : lookup(name);
        return value ? *value : std::string(as_written);
    };
    std::string out;
    out.reserve(text.size());
    std::size_t pos = 0;
    while (pos < text.size()) {
        const char c = text[pos];
        const char next = pos + 1 < text.size() ? text[pos + 1] : '\0';
        // Quoted text is copied with its quotes. An unclosed quote copies the rest of the text.
        if (c == '\'') {
            const std::size_t close = text.find('\'', pos + 1);
            const std::size_t end = close == std::string_view::npos ? text.size() : close + 1;
            out.append(text, pos, end - pos);
            pos = end;
        } else if (c == '%' && next == '%') {
            out += '%';
            pos += 2;
        } else if (c == '%') {
            const std::size_t close = text.find('%', pos + 1);
            // An unclosed '%' copies the rest unchanged and ends the expansion.
            if (close == std::string_view::npos) {
                out.append(text, pos);
                break;
            }
            out +=
                value_or(text.substr(pos + 1, close - pos - 1), text.substr(pos, close - pos + 1));
            pos = close + 1;
        } else if (c == '$' && next == '$') {
            out += '$';
            pos += 2;
        } else if (c == '$' && next == '{') {
            const std::size_t close = text.find('}', pos + 2);
            if (close == std::string_view::npos) {
                out.append(text, pos);
                break;
            }
            out +=
                value_or(text.substr(pos + 2, close - pos - 2), text.substr(pos, close - pos + 1));
            pos = close + 1;
        } else if (c == '$') {
            std::size_t end = pos + 1;
            while (end < text.size() && var_char(text[end])) ++end;
            out += value_or(text.substr(pos + 1, end - pos - 1), text.substr(pos, end - pos));
            pos = end;
        } else {
            out += c;
            ++pos;
        }
    }
    return out;
}

// Backslash counts as a separator only on Windows.
bool is_separator(char c) noexcept { return c == '/' || (WINDOWS && c == '\\'); }

// Replaces a leading "~" in place.
void expand_home(std::string& text) {
    // Only "~" alone or "~" followed by a separator is expanded. A form such as "~user" is left
    // unchanged.
    if (text.empty() || text.front() != '~' || (text.size() > 1 && !is_separator(text[1]))) return;
    std::string home = env::home_folder();
    // Without a home folder the text is left unchanged.
    if (home.empty()) return;
    if constexpr (!WINDOWS) {
        while (!home.empty() && home.back() == '/') home.pop_back();
    }
    // A home of "/" leaves "~" alone as the root folder.
    const std::string_view replacement =
        home.empty() && text.size() == 1 ? std::string_view("/") : home;
    text.replace(0, 1, replacement);
}

}  // namespace

std::string detail::expand_os_variables(std::string_view text, const VariableLookup& lookup,
                                        bool windows_rules) {
    // windows_rules picks the grammar, independent of the platform the code runs on.
    return windows_rules ? expand_windows(text, lookup) : expand_posix(text, lookup);
}

std::string expand_windows_vars(std::string_view value, const EnvironmentMap& env) {
    // The percent pass uses env, but the second pass always reads the process environment through
    // env::get.
    std::string text = expand_percent_references(value, env);
    text = detail::expand_os_variables(
        text, [](std::string_view name) { return env::get(name); }, WINDOWS);
    expand_home(text);
    return text;
}

}  // namespace qv
