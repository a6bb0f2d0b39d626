#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/value.h"
#include "core/text/regex.h"

// Masking of credentials in conversation texts before they leave the program.
// The masking matches patterns, not meaning, and cannot be undone.
namespace qv::security {

struct RedactionRule {
    std::string label;
    text::Regex pattern;
    // May refer to a group of the pattern as $1.
    std::string replacement;
};

// The nine rules in the order they run; each rule sees the text as the
// earlier ones left it. Compiled once, shared by every thread.
const std::vector<RedactionRule>& RULES();

// Replaces every recognised secret by its "[MASKELENDİ:...]" marker. Never
// fails; text without secrets comes back unchanged. A value is masked in its
// text form, null as empty text.
std::string redact_secrets(std::string_view text);
std::string redact_secrets(const json::Value& value);
inline std::string redact_secrets(const std::string& text) {
    return redact_secrets(std::string_view(text));
}
inline std::string redact_secrets(const char* text) {
    return redact_secrets(std::string_view(text));
}

// The number of replacements redact_secrets makes: every rule's matches,
// counted on the text as the earlier rules left it.
std::size_t count_redactions(std::string_view text);
std::size_t count_redactions(const json::Value& value);
inline std::size_t count_redactions(const std::string& text) {
    return count_redactions(std::string_view(text));
}
inline std::size_t count_redactions(const char* text) {
    return count_redactions(std::string_view(text));
}

// A value of the same shape with every text masked; object keys stay as they
// are, numbers, booleans and null unchanged. Throws ValueError for nesting
// deeper than json::MAX_DEPTH, like every other walk over values.
json::Value redact_structure(const json::Value& value);

}  // namespace qv::security
