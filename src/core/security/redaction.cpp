#include "core/security/redaction.h"

#include <utility>

#include "core/errors.h"
#include "core/json/parse.h"
#include "core/models/convert.h"

namespace qv::security {

namespace {

constexpr std::string_view PEM_KIND = "(?:RSA |EC |OPENSSH |DSA )?";

std::string pem_marker(std::string_view edge) {
    return "-----" + std::string(edge) + " " + std::string(PEM_KIND) + "PRIVATE KEY-----";
}

std::vector<RedactionRule> build_rules() {
    // Every pattern is a left-to-right scan without nested repeats, so none
    // needs the backtracking limit, which would otherwise turn a private key
    // block or a value of some megabytes into an error.
    const text::RegexOptions sensitive{.unlimited = true};
    const text::RegexOptions insensitive{.caseless = true, .unlimited = true};
    const text::RegexOptions insensitive_across_lines{
        .caseless = true, .dot_all = true, .unlimited = true};

    std::vector<RedactionRule> rules;
    rules.reserve(9);
    auto add = [&rules](std::string label, std::string_view pattern, text::RegexOptions options,
                        std::string replacement) {
        rules.push_back({std::move(label), text::Regex(pattern, options), std::move(replacement)});
    };
    add("PRIVATE_KEY", pem_marker("BEGIN") + ".*?" + pem_marker("END"), insensitive_across_lines,
        "[MASKELENDİ:PRIVATE_KEY]");
    add("OPENAI_KEY", R"(\bsk-(?:proj-|svcacct-)?[A-Za-z0-9_-]{16,}\b)", sensitive,
        "[MASKELENDİ:OPENAI_KEY]");
    // Key material is ASCII. In a case-insensitive pattern a class such as
    // [A-Za-z] would also take the Kelvin sign and the long s, whose case
    // partners are ASCII letters, so the classes there turn case folding off.
    add("ANTHROPIC_KEY", R"(\bsk-ant-(?-i:[A-Za-z0-9_-]{16,})\b)", insensitive,
        "[MASKELENDİ:ANTHROPIC_KEY]");
    add("GITHUB_TOKEN", R"(\bgh[pousr]_[A-Za-z0-9]{20,}\b)", sensitive,
        "[MASKELENDİ:GITHUB_TOKEN]");
    add("AWS_ACCESS_KEY", R"(\b(?:AKIA|ASIA)[A-Z0-9]{16}\b)", sensitive,
        "[MASKELENDİ:AWS_ACCESS_KEY]");
    add("BEARER_TOKEN", R"(\bBearer\s+(?-i:[A-Za-z0-9._~+/=-]{18,}))", insensitive,
        "Bearer [MASKELENDİ:TOKEN]");
    add("JWT", R"(\beyJ[A-Za-z0-9_-]{10,}\.[A-Za-z0-9_-]{10,}\.[A-Za-z0-9_-]{8,}\b)", sensitive,
        "[MASKELENDİ:JWT]");
    add("GENERIC_SECRET",
        R"((\b(?:api[_-]?key|secret|access[_-]?token|auth[_-]?token|password|passwd|client[_-]?secret)\b)"
        R"(\s*[:=]\s*)['"]?[^\s'",;]{8,}['"]?)",
        insensitive, "$1[MASKELENDİ:SECRET]");
    add("DATABASE_URL", R"(\b(?:postgres(?:ql)?|mysql|mongodb(?:\+srv)?|redis)://[^\s'"<>]+)",
        insensitive, "[MASKELENDİ:DATABASE_URL]");
    return rules;
}

// Where the last END marker of a private key finishes, or 0 without one.
// Limiting the private-key rule to the text before that point keeps it one
// linear scan: every BEGIN it still sees has an END after it, so no search
// runs on to the end of the text and starts over at the next BEGIN.
std::size_t end_of_last_pem_end(std::string_view text) {
    static const text::Regex END_MARKER(pem_marker("END"), {.caseless = true, .unlimited = true});
    std::size_t last = 0;
    std::size_t start = 0;
    while (auto match = END_MARKER.find(text, start)) {
        last = match->end();
        start = match->end();
    }
    return last;
}

std::size_t apply_rule(const RedactionRule& rule, std::string& text) {
    if (rule.label != "PRIVATE_KEY") return rule.pattern.replace_all(text, rule.replacement);
    const std::size_t limit = end_of_last_pem_end(text);
    if (limit == 0) return 0;
    std::string head = text.substr(0, limit);
    const std::size_t count = rule.pattern.replace_all(head, rule.replacement);
    if (count > 0) text = std::move(head) + text.substr(limit);
    return count;
}

// Runs every rule in order over `text` and returns the number of matches.
std::size_t redact_in_place(std::string& text) {
    std::size_t count = 0;
    for (const RedactionRule& rule : RULES()) count += apply_rule(rule, text);
    return count;
}

std::string value_text(const json::Value& value) {
    return value.is_null() ? std::string() : convert::text(value);
}

json::Value redact_value(const json::Value& value, std::size_t depth) {
    switch (value.kind()) {
        case json::Kind::text:
            return redact_secrets(value.as_text());
        case json::Kind::array: {
            if (depth >= json::MAX_DEPTH)
                throw ValueError("Nesting deeper than 512 levels cannot be masked");
            json::Array out;
            out.reserve(value.as_array().size());
            for (const json::Value& item : value.as_array())
                out.push_back(redact_value(item, depth + 1));
            return out;
        }
        case json::Kind::object: {
            if (depth >= json::MAX_DEPTH)
                throw ValueError("Nesting deeper than 512 levels cannot be masked");
            json::Object out;
            out.reserve(value.as_object().size());
            for (const auto& [key, item] : value.as_object())
                out.append_unchecked(key, redact_value(item, depth + 1));
            return out;
        }
        default:
            return value;
    }
}

}  // namespace

const std::vector<RedactionRule>& RULES() {
    static const std::vector<RedactionRule> rules = build_rules();
    return rules;
}

std::string redact_secrets(std::string_view text) {
    std::string out(text);
    redact_in_place(out);
    return out;
}

std::string redact_secrets(const json::Value& value) {
    std::string out = value_text(value);
    redact_in_place(out);
    return out;
}

std::size_t count_redactions(std::string_view text) {
    std::string work(text);
    return redact_in_place(work);
}

std::size_t count_redactions(const json::Value& value) {
    std::string work = value_text(value);
    return redact_in_place(work);
}

json::Value redact_structure(const json::Value& value) { return redact_value(value, 0); }

}  // namespace qv::security
