#include "core/security/redaction.h"

#include <algorithm>
#include <initializer_list>
#include <optional>
#include <utility>

#include "core/errors.h"
#include "core/json/parse.h"
#include "core/models/convert.h"

namespace qv::security {

namespace {

constexpr std::string_view PEM_KIND = "(?:RSA |EC |OPENSSH |DSA )?";

// White space as the program counts it (text::is_space), which unlike
// PCRE2's \s takes the information separators U+001C to U+001F too: the
// inside of a character class.
constexpr std::string_view SPACE =
    R"(\t\n\x0B\f\r\x1C-\x20\x85\xA0\x{1680}\x{2000}-\x{200A}\x{2028}\x{2029}\x{202F}\x{205F}\x{3000})";

// The letter i of a name matched without regard to case also stands for the
// Turkish dotted capital İ and dotless ı, as Unicode case matching has it
// (PCRE2 folds case one character at a time and pairs neither with i).
constexpr std::string_view LETTER_I = R"([i\x{130}\x{131}])";

std::string cat(std::initializer_list<std::string_view> parts) {
    std::string out;
    for (std::string_view part : parts) out += part;
    return out;
}

std::string pem_marker(std::string_view edge) {
    return cat({"-----", edge, " ", PEM_KIND, "PR", LETTER_I, "VATE KEY-----"});
}

// How a rule narrows its search before the pattern runs. The patterns that
// begin with common letters (s, a, p, c, m, r in any case) would otherwise
// try a match at most positions of an ordinary text; each of them holds
// something rare that a plain byte search finds much faster.
enum class Prefilter { none, anthropic_prefix, setting_separator, url_scheme, jwt_runs };

struct CompiledRules {
    std::vector<RedactionRule> rules;
    std::vector<Prefilter> prefilters;
    // The END marker of the first rule's blocks on its own.
    text::Regex private_key_end;
    // Where a token can begin: the first three characters of the JWT rule.
    text::Regex jwt_start;
};

CompiledRules compile_rules() {
    // Every rule's search is linear in its text (the benchmark runs a worst
    // case of each from 1 to 16 MiB): no pattern has nested repeats, and the
    // finders below keep any start from being tried again and again over the
    // same run of text. So none needs the backtracking limit, which would
    // otherwise turn a private key block or a value of some megabytes into an
    // error.
    const text::RegexOptions sensitive{.unlimited = true};
    const text::RegexOptions sensitive_bounded{.unlimited = true, .bounded_start = true};
    const text::RegexOptions insensitive{.caseless = true, .unlimited = true};
    const text::RegexOptions insensitive_bounded{
        .caseless = true, .unlimited = true, .bounded_start = true};
    const text::RegexOptions insensitive_across_lines{
        .caseless = true, .dot_all = true, .unlimited = true, .bounded_start = true};

    CompiledRules compiled{{},
                           {},
                           text::Regex(pem_marker("END"), {.caseless = true, .unlimited = true}),
                           text::Regex(R"(\beyJ)")};
    compiled.rules.reserve(9);
    compiled.prefilters.reserve(9);
    auto add = [&compiled](std::string label, std::string_view pattern, text::RegexOptions options,
                           std::string replacement, Prefilter prefilter = Prefilter::none) {
        compiled.rules.push_back(
            {std::move(label), text::Regex(pattern, options), std::move(replacement)});
        compiled.prefilters.push_back(prefilter);
    };
    add("PRIVATE_KEY", pem_marker(cat({"BEG", LETTER_I, "N"})) + ".*?" + pem_marker("END"),
        insensitive_across_lines, "[MASKELENDİ:PRIVATE_KEY]");
    add("OPENAI_KEY", R"(\bsk-(?:proj-|svcacct-)?[A-Za-z0-9_-]{16,}\b)", sensitive,
        "[MASKELENDİ:OPENAI_KEY]");
    // Key material is ASCII. In a case-insensitive pattern a class such as
    // [A-Za-z] would also take the Kelvin sign and the long s, whose case
    // partners are ASCII letters, so the classes there turn case folding off.
    add("ANTHROPIC_KEY", R"(\bsk-ant-(?-i:[A-Za-z0-9_-]{16,})\b)", insensitive_bounded,
        "[MASKELENDİ:ANTHROPIC_KEY]", Prefilter::anthropic_prefix);
    add("GITHUB_TOKEN", R"(\bgh[pousr]_[A-Za-z0-9]{20,}\b)", sensitive,
        "[MASKELENDİ:GITHUB_TOKEN]");
    add("AWS_ACCESS_KEY", R"(\b(?:AKIA|ASIA)[A-Z0-9]{16}\b)", sensitive,
        "[MASKELENDİ:AWS_ACCESS_KEY]");
    add("BEARER_TOKEN", cat({R"(\bBearer[)", SPACE, R"(]+(?-i:[A-Za-z0-9._~+/=-]{18,}))"}),
        insensitive, "Bearer [MASKELENDİ:TOKEN]");
    add("JWT", R"(\beyJ[A-Za-z0-9_-]{10,}\.[A-Za-z0-9_-]{10,}\.[A-Za-z0-9_-]{8,}\b)",
        sensitive_bounded, "[MASKELENDİ:JWT]", Prefilter::jwt_runs);
    add("GENERIC_SECRET",
        cat({R"((\b(?:ap)", LETTER_I,
             R"([_-]?key|secret|access[_-]?token|auth[_-]?token|password|passwd|cl)", LETTER_I,
             R"(ent[_-]?secret)\b[)", SPACE, "]*[:=][", SPACE, R"(]*)['"]?[^)", SPACE,
             R"('",;]{8,}['"]?)"}),
        insensitive_bounded, "$1[MASKELENDİ:SECRET]", Prefilter::setting_separator);
    add("DATABASE_URL",
        cat({R"(\b(?:postgres(?:ql)?|mysql|mongodb(?:\+srv)?|red)", LETTER_I, "s)://[^", SPACE,
             R"('"<>]+)"}),
        insensitive_bounded, "[MASKELENDİ:DATABASE_URL]", Prefilter::url_scheme);
    return compiled;
}

const CompiledRules& compiled_rules() {
    static const CompiledRules compiled = compile_rules();
    return compiled;
}

// Compiled while the program loads rather than on the first text masked.
[[maybe_unused]] const CompiledRules& COMPILED_AT_LOAD = compiled_rules();

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

std::size_t back_by(std::size_t pos, std::size_t bytes) { return pos > bytes ? pos - bytes : 0; }

// "-ant-" in any letter case. Its letters have no case partners outside
// ASCII, and it lies at most five bytes after the start of a key: "sk" may be
// written with the long s (two bytes) and the Kelvin sign (three).
std::optional<text::StartWindow> anthropic_starts(std::string_view text, std::size_t from) {
    for (std::size_t pos = from; (pos = text.find('-', pos)) != std::string_view::npos; ++pos) {
        if (pos + 5 <= text.size() && ascii_lower(text[pos + 1]) == 'a' &&
            ascii_lower(text[pos + 2]) == 'n' && ascii_lower(text[pos + 3]) == 't' &&
            text[pos + 4] == '-')
            return text::StartWindow{back_by(pos, 5), pos};
    }
    return std::nullopt;
}

// The longest setting name in bytes: "access_token" with both s written as
// the long s and the k as the Kelvin sign (a name with an i, written İ or ı,
// is shorter).
constexpr std::size_t LONGEST_SETTING_NAME = 16;

// A ":" or "=" whose white space in front follows a letter that can end a
// setting name (y, t, n, d in any case, letters without case partners outside
// ASCII). Bytes below "!" and all non-ASCII bytes are stepped over as
// possible white space: a wider step only costs a pattern run that fails.
class SettingStarts {
  public:
    std::optional<text::StartWindow> operator()(std::string_view text, std::size_t from) {
        // The next ":" and "=" are remembered between calls, so that a text
        // with many of one and few of the other is not searched again and
        // again for the other.
        if (!searched_ || colon_ < from) colon_ = text.find(':', from);
        if (!searched_ || equals_ < from) equals_ = text.find('=', from);
        searched_ = true;
        for (;;) {
            const std::size_t pos = std::min(colon_, equals_);
            if (pos == std::string_view::npos) return std::nullopt;
            std::size_t name_end = pos;
            while (name_end > 0 && (static_cast<unsigned char>(text[name_end - 1]) <= 0x20 ||
                                    static_cast<unsigned char>(text[name_end - 1]) >= 0x80))
                --name_end;
            if (name_end > 0) {
                const char last = ascii_lower(text[name_end - 1]);
                if (last == 'y' || last == 't' || last == 'n' || last == 'd')
                    return text::StartWindow{back_by(name_end, LONGEST_SETTING_NAME), pos};
            }
            if (pos == colon_)
                colon_ = text.find(':', pos + 1);
            else
                equals_ = text.find('=', pos + 1);
        }
    }

  private:
    bool searched_ = false;
    std::size_t colon_ = 0;
    std::size_t equals_ = 0;
};

// "://" follows the scheme, which takes at most 12 bytes ("postgresql" with
// both s written as the long s, or "mongodb+srv" with one).
std::optional<text::StartWindow> url_starts(std::string_view text, std::size_t from) {
    const std::size_t pos = text.find("://", from);
    if (pos == std::string_view::npos) return std::nullopt;
    return text::StartWindow{back_by(pos, 12), pos};
}

bool is_token_char(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '-';
}

// A token's first segment runs from "eyJ" to the end of its run of token
// characters (letters, digits, "_", "-"), where the first dot must stand, and
// the rest of the match lies after that run. So if the rule fails at a start
// in a run, it fails at every later start in the same run, which only has a
// shorter first segment: each run is tried from its first start alone. A
// line of "-eyJ" repeated would otherwise be tried from every one of its
// starts, each attempt running on to the end of the line.
class JwtStarts {
  public:
    explicit JwtStarts(const text::Regex& start) : start_(&start) {}

    std::optional<text::StartWindow> operator()(std::string_view text, std::size_t from) {
        for (;;) {
            const std::optional<text::RegexMatch> found = start_->find(text, from);
            if (!found) return std::nullopt;
            const std::size_t pos = found->begin();
            if (pos > tried_ && pos < run_end_) {
                from = run_end_;
                continue;
            }
            tried_ = pos;
            run_end_ = pos;
            while (run_end_ < text.size() && is_token_char(text[run_end_])) ++run_end_;
            return text::StartWindow{pos, pos};
        }
    }

  private:
    const text::Regex* start_;  // "eyJ" at a word boundary, as the rule begins
    std::size_t tried_ = 0;
    std::size_t run_end_ = 0;
};

text::StartFinder start_finder(Prefilter prefilter, const CompiledRules& compiled) {
    switch (prefilter) {
        case Prefilter::anthropic_prefix:
            return anthropic_starts;
        case Prefilter::setting_separator:
            return SettingStarts();
        case Prefilter::url_scheme:
            return url_starts;
        case Prefilter::jwt_runs:
            return JwtStarts(compiled.jwt_start);
        case Prefilter::none:
            break;
    }
    return {};
}

struct Span {
    std::size_t begin = 0;
    std::size_t end = 0;
};

// The matches of the first rule, private-key blocks, over the whole text.
// Starts are tried only up to the last END marker: every BEGIN before it has
// an END after it, so no attempt runs on to the end of the text only to
// start over at the next BEGIN, and the rule stays one linear scan.
std::vector<Span> private_key_blocks(std::string_view text, const CompiledRules& compiled) {
    const text::Regex& pattern = compiled.rules.front().pattern;
    std::optional<std::size_t> last_end;
    std::size_t from = 0;
    while (auto end = compiled.private_key_end.find(text, from)) {
        last_end = end->begin();
        from = end->end();
    }
    std::vector<Span> blocks;
    if (!last_end) return blocks;
    from = 0;
    while (auto block = pattern.find(text, from, *last_end)) {
        blocks.push_back({block->begin(), block->end()});
        from = block->end();
    }
    return blocks;
}

// Long texts are masked piece by piece, so that the rules' intermediate
// results stay in the processor's cache and the text itself is read once and
// written once, however many rules match.
constexpr std::size_t CHUNK_BYTES = std::size_t{64} << 10;

// Whether a match could run on across a line feed whose line ends in `last`
// (its last printable ASCII character). Only private-key blocks and the
// white space after "Bearer", after a setting name (which ends in y, t, n or
// d) and around the setting's ":" or "=" may hold a line feed; the classes of
// every other part exclude white space.
bool may_continue_past_line_end(char last) {
    switch (ascii_lower(last)) {
        case 'r':
        case 'y':
        case 't':
        case 'n':
        case 'd':
        case ':':
        case '=':
            return true;
        default:
            return false;
    }
}

// The end of the piece that begins at `begin`: just after the first line
// feed from CHUNK_BYTES on that lies outside every private-key block and
// that no other match can cross, else the end of the text. A piece cut there
// is masked exactly as the whole text would be: no match spans the cut, the
// characters on either side of it (a line feed, then the next piece's first
// character) decide word boundaries the same way, and the markers that
// earlier rules put in end in "]", which keeps a cut safe for later rules.
std::size_t piece_end(std::string_view text, std::size_t begin, const std::vector<Span>& blocks,
                      std::size_t next_block) {
    if (text.size() - begin <= 2 * CHUNK_BYTES) return text.size();
    char last = ':';  // not known yet: no cut before a printable character is seen
    for (std::size_t pos = begin + CHUNK_BYTES; pos < text.size(); ++pos) {
        while (next_block < blocks.size() && blocks[next_block].end <= pos) ++next_block;
        if (next_block < blocks.size() && blocks[next_block].begin <= pos) {
            // Inside a block: go on after it, which ends in a dash.
            pos = blocks[next_block].end - 1;
            last = '-';
            continue;
        }
        const auto c = static_cast<unsigned char>(text[pos]);
        if (c == '\n') {
            if (!may_continue_past_line_end(last)) return pos + 1;
        } else if (c > 0x20 && c < 0x80) {
            last = static_cast<char>(c);
        }
    }
    return text.size();
}

// Runs every rule in order over `text`, appends the result to `out` unless
// it is null and returns the number of matches. A rule that matches writes
// its output into a spare buffer, which then changes places with the working
// one; a rule without a match copies nothing.
std::size_t run_rules(std::string_view text, std::string* out) {
    const CompiledRules& compiled = compiled_rules();
    const RedactionRule& block_rule = compiled.rules.front();
    const std::vector<Span> blocks = private_key_blocks(text, compiled);
    std::size_t count = blocks.size();
    std::size_t next_block = 0;

    if (out != nullptr) out->reserve(out->size() + text.size() + text.size() / 32 + 256);
    std::string work;
    std::string spare;
    for (std::size_t begin = 0; begin < text.size();) {
        const std::size_t end = piece_end(text, begin, blocks, next_block);
        std::string_view piece = text.substr(begin, end - begin);
        if (next_block < blocks.size() && blocks[next_block].begin < end) {
            work.clear();
            std::size_t copied = begin;
            for (; next_block < blocks.size() && blocks[next_block].begin < end; ++next_block) {
                work.append(text, copied, blocks[next_block].begin - copied);
                work.append(block_rule.replacement);
                copied = blocks[next_block].end;
            }
            work.append(text, copied, end - copied);
            piece = work;
        }
        for (std::size_t i = 1; i < compiled.rules.size(); ++i) {
            const RedactionRule& rule = compiled.rules[i];
            const std::size_t found = rule.pattern.replace_all(
                piece, rule.replacement, spare, start_finder(compiled.prefilters[i], compiled));
            if (found == 0) continue;
            work.swap(spare);
            piece = work;
            count += found;
        }
        if (out != nullptr) out->append(piece);
        begin = end;
    }
    return count;
}

// The text form of a value; `storage` holds it when it is not a text.
std::string_view value_text(const json::Value& value, std::string& storage) {
    if (value.is_text()) return value.as_text();
    if (!value.is_null()) storage = convert::text(value);
    return storage;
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

const std::vector<RedactionRule>& RULES() { return compiled_rules().rules; }

std::string redact_secrets(std::string_view text) {
    std::string out;
    run_rules(text, &out);
    return out;
}

std::string redact_secrets(const json::Value& value) {
    std::string storage;
    return redact_secrets(value_text(value, storage));
}

std::size_t count_redactions(std::string_view text) { return run_rules(text, nullptr); }

std::size_t count_redactions(const json::Value& value) {
    std::string storage;
    return count_redactions(value_text(value, storage));
}

json::Value redact_structure(const json::Value& value) { return redact_value(value, 0); }

}  // namespace qv::security
