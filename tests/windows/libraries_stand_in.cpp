// The few functions of the core that the Windows layer calls and that the
// full program takes from ICU, PCRE2 and OpenSSL, which have no MinGW build
// on this system. This program tests the layer's own Windows code (registry,
// environment, search path, starting programs, batch files); these stand-ins
// are exact for the ASCII names and patterns the layer gives them, and they
// exist only in this test program.

#include <windows.h>
// bcrypt.h needs the types windows.h declares.
#include <bcrypt.h>

#include <cctype>
#include <regex>
#include <stdexcept>
#include <string>
#include <string_view>

#include "core/ids/ids.h"
#include "core/text/regex.h"
#include "core/text/unicode.h"
#include "core/win_text.h"

namespace qv {

void random_bytes(unsigned char* out, std::size_t count) {
    if (BCryptGenRandom(nullptr, out, static_cast<ULONG>(count), BCRYPT_USE_SYSTEM_PREFERRED_RNG) !=
        0) {
        throw std::runtime_error("no randomness");
    }
}

std::string new_record_uid() {
    unsigned char bytes[16];
    random_bytes(bytes, sizeof bytes);
    static constexpr char HEX[] = "0123456789abcdef";
    std::string uid;
    for (unsigned char b : bytes) {
        uid += HEX[b >> 4];
        uid += HEX[b & 15];
    }
    return uid;
}

namespace text {

namespace {

std::string mapped(std::string_view text, DWORD how) {
    std::wstring wide = win::wide(text);
    if (wide.empty()) return {};
    std::wstring out(wide.size() * 2 + 8, L'\0');
    const int n =
        LCMapStringEx(LOCALE_NAME_INVARIANT, how, wide.data(), static_cast<int>(wide.size()),
                      out.data(), static_cast<int>(out.size()), nullptr, nullptr, 0);
    out.resize(static_cast<std::size_t>(n));
    return win::narrow(out);
}

bool is_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r') || (c >= 0x1c && c <= 0x1f); }

}  // namespace

std::string casefold(std::string_view text) { return mapped(text, LCMAP_LOWERCASE); }
std::string upper(std::string_view text) { return mapped(text, LCMAP_UPPERCASE); }

std::string_view trim(std::string_view text) noexcept {
    while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
    return trim_end(text);
}

std::string_view trim_end(std::string_view text) noexcept {
    while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
    return text;
}

bool is_blank(std::string_view text) noexcept { return trim(text).empty(); }

// Regular expressions through the standard library: "\A" becomes "^", the
// only construct of the layer's patterns that ECMAScript spells otherwise.
struct Regex::Code {
    std::regex pattern;
};

Regex::Regex(std::string_view pattern, RegexOptions options) : pattern_(pattern) {
    std::string translated;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        if (pattern.compare(i, 2, "\\A") == 0) {
            translated += '^';
            ++i;
        } else {
            translated += pattern[i];
        }
    }
    auto flags = std::regex::ECMAScript;
    if (options.caseless) flags |= std::regex::icase;
    code_ = std::make_unique<Code>(Code{std::regex(translated, flags)});
}

Regex::Regex(Regex&& other) noexcept = default;
Regex& Regex::operator=(Regex&& other) noexcept = default;
Regex::~Regex() = default;

std::optional<RegexMatch> Regex::find(std::string_view text, std::size_t start, std::size_t) const {
    std::match_results<std::string_view::const_iterator> found;
    if (!std::regex_search(text.begin() + static_cast<std::ptrdiff_t>(start), text.end(), found,
                           code_->pattern)) {
        return std::nullopt;
    }
    RegexMatch match;
    for (std::size_t i = 0; i < found.size(); ++i) {
        RegexMatch::Span span;
        if (found[i].matched) {
            span.begin = static_cast<std::size_t>(found[i].first - text.begin());
            span.end = static_cast<std::size_t>(found[i].second - text.begin());
        }
        match.groups.push_back(span);
    }
    return match;
}

std::string_view RegexMatch::group(std::string_view text, std::size_t index) const noexcept {
    if (index >= groups.size() || !groups[index].matched()) return {};
    return text.substr(groups[index].begin, groups[index].end - groups[index].begin);
}

}  // namespace text
}  // namespace qv
