/*
 * Wraps compiled PCRE2 patterns behind Regex. The constructor compiles the pattern with UTF and
 * Unicode properties and tries JIT. find_from runs one pcre2_match and copies the offsets into a
 * RegexMatch, and search and replace_all build on it. Match data, and for start-bounded searches a
 * match context, live per thread, so a Regex shared between threads is only read while searching.
 * A StartFinder turns the scan into windows, each one a find_from call limited to the window's
 * last start.
 */
#include "core/text/regex.h"

// PCRE2 needs the code unit width before its header is included; 8 selects the byte functions that
// take UTF-8 subjects.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <utility>
#include <vector>

#include "core/errors.h"

namespace qv::text {

namespace {

// A negative result from pcre2_get_error_message means no message was written, so the bare code is
// reported instead.
std::string error_text(int code) {
    PCRE2_UCHAR buffer[256];
    const int n = pcre2_get_error_message(code, buffer, sizeof buffer);
    if (n < 0) return "error " + std::to_string(code);
    return std::string(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(n));
}

struct MatchDataDeleter {
    void operator()(pcre2_match_data* data) const noexcept { pcre2_match_data_free(data); }
};

// Match data is per thread and grows to the largest group count seen, so a
// search allocates nothing once warm.
pcre2_match_data* match_data_for(const pcre2_code* code) {
    // Sized in pairs, groups + 1, because pair 0 holds the whole match. For example, a pattern
    // with 3 groups needs 4 pairs; a later 1-group pattern reuses those 4, and a 5-group pattern
    // replaces them with 6.
    thread_local std::unique_ptr<pcre2_match_data, MatchDataDeleter> data;
    thread_local std::uint32_t pairs = 0;
    std::uint32_t groups = 0;
    pcre2_pattern_info(code, PCRE2_INFO_CAPTURECOUNT, &groups);
    if (!data || pairs < groups + 1) {
        data.reset(pcre2_match_data_create(groups + 1, nullptr));
        if (!data) throw std::bad_alloc();
        pairs = groups + 1;
    }
    return data.get();
}

// A match attempt that ran into a resource limit would otherwise look like
// "no match", which for a masking pattern means a secret let through.
[[noreturn]] void match_failed(int code) {
    throw std::runtime_error("Regular expression match failed: " + error_text(code));
}

// PCRE2's own limits, for searches that bring their own match context.
struct DefaultLimits {
    std::uint32_t match = 0;
    std::uint32_t depth = 0;
    std::uint32_t heap = 0;
};

const DefaultLimits& default_limits() {
    // Read once through the static initializer, which C++ makes thread-safe, and reused for every
    // bounded search of a pattern that is not unlimited.
    static const DefaultLimits limits = [] {
        DefaultLimits l;
        pcre2_config(PCRE2_CONFIG_MATCHLIMIT, &l.match);
        pcre2_config(PCRE2_CONFIG_DEPTHLIMIT, &l.depth);
        pcre2_config(PCRE2_CONFIG_HEAPLIMIT, &l.heap);
        return l;
    }();
    return limits;
}

struct MatchContextDeleter {
    void operator()(pcre2_match_context* context) const noexcept {
        pcre2_match_context_free(context);
    }
};

// A match context of this thread with the given limits. Contexts shared by
// threads must not change, and the start limit changes with every search.
pcre2_match_context* bounded_context(bool unlimited, PCRE2_SIZE last_start) {
    thread_local std::unique_ptr<pcre2_match_context, MatchContextDeleter> context;
    if (!context) {
        context.reset(pcre2_match_context_create(nullptr));
        if (!context) throw std::bad_alloc();
    }
    const DefaultLimits& limits = default_limits();
    // A bounded search keeps the limits the same pattern gets unbounded: UINT32_MAX when
    // unlimited, PCRE2's build defaults otherwise.
    pcre2_set_match_limit(context.get(), unlimited ? UINT32_MAX : limits.match);
    pcre2_set_depth_limit(context.get(), unlimited ? UINT32_MAX : limits.depth);
    pcre2_set_heap_limit(context.get(), unlimited ? UINT32_MAX : limits.heap);
    // find_from asks for this context only when the pattern was compiled with
    // PCRE2_USE_OFFSET_LIMIT, which this setting requires.
    pcre2_set_offset_limit(context.get(), last_start);
    return context.get();
}

// A replacement text split into literal pieces and group references.
struct ReplacementPiece {
    // A view into the replacement passed to parse_replacement, so pieces must not outlive that
    // text.
    std::string_view literal;
    std::size_t group = 0;
    bool is_group = false;
};

// Splits at each '$'. "$$" gives a literal dollar, "${...}" a group by number or name, and '$'
// followed by digits a numbered group. For example, "a$1b${x}$$" gives "a", group 1, "b", group x,
// "$".
std::vector<ReplacementPiece> parse_replacement(const pcre2_code* code,
                                                std::string_view replacement) {
    std::uint32_t groups = 0;
    pcre2_pattern_info(code, PCRE2_INFO_CAPTURECOUNT, &groups);
    auto bad = [&](const std::string& why) {
        return ValueError("Invalid replacement \"" + std::string(replacement) + "\": " + why);
    };
    auto group_number = [&](std::string_view name) -> std::size_t {
        std::size_t number = 0;
        if (!name.empty() && name.find_first_not_of("0123456789") == std::string_view::npos) {
            for (char c : name) number = number * 10 + static_cast<std::size_t>(c - '0');
            // Nine digits at most, so an overlong number is refused by its length whatever its
            // wrapped value. A number above the group count is refused here, before any match is
            // read.
            if (name.size() > 9 || number > groups) throw bad("no group " + std::string(name));
            return number;
        }
        const std::string key(name);
        const int found =
            pcre2_substring_number_from_name(code, reinterpret_cast<PCRE2_SPTR>(key.c_str()));
        if (found < 0) throw bad("no group named " + key);
        return static_cast<std::size_t>(found);
    };

    std::vector<ReplacementPiece> pieces;
    std::size_t literal_start = 0;
    std::size_t pos = 0;
    // Emits the literal between literal_start and end; empty runs are skipped, so adjacent
    // references add no empty piece.
    auto flush = [&](std::size_t end) {
        if (end > literal_start)
            pieces.push_back({replacement.substr(literal_start, end - literal_start)});
    };
    while ((pos = replacement.find('$', pos)) != std::string_view::npos) {
        flush(pos);
        const std::size_t after = pos + 1;
        if (after < replacement.size() && replacement[after] == '$') {
            pieces.push_back({replacement.substr(after, 1)});
            pos = literal_start = after + 1;
        } else if (after < replacement.size() && replacement[after] == '{') {
            const std::size_t close = replacement.find('}', after);
            if (close == std::string_view::npos) throw bad("unclosed ${");
            pieces.push_back(
                {{}, group_number(replacement.substr(after + 1, close - after - 1)), true});
            pos = literal_start = close + 1;
        } else {
            std::size_t end = after;
            // Digits are taken greedily: "$12" is group 12, not group 1 followed by "2"; that
            // needs "${1}2".
            while (end < replacement.size() && replacement[end] >= '0' && replacement[end] <= '9')
                ++end;
            // A '$' at the end, or before anything but '$', '{' or a digit, is an error rather
            // than kept as text.
            if (end == after) throw bad("a lone $");
            pieces.push_back({{}, group_number(replacement.substr(after, end - after)), true});
            pos = literal_start = end;
        }
    }
    flush(replacement.size());
    return pieces;
}

}  // namespace

struct Regex::Code {
    pcre2_code* code = nullptr;
    pcre2_match_context* context = nullptr;  // null: PCRE2's default limits
    bool unlimited = false;
    // Only when this is set was PCRE2_USE_OFFSET_LIMIT compiled in, so only then may a context
    // with an offset limit be passed.
    bool bounded_start = false;
    ~Code() {
        pcre2_match_context_free(context);
        pcre2_code_free(code);
    }
};

// Spans are byte offsets, so `text` must be the text the match was found in.
std::string_view RegexMatch::group(std::string_view text, std::size_t index) const noexcept {
    if (index >= groups.size() || !groups[index].matched()) return {};
    return text.substr(groups[index].begin, groups[index].end - groups[index].begin);
}

Regex::Regex(std::string_view pattern, RegexOptions options)
    : pattern_(pattern), code_(std::make_unique<Code>()) {
    // Without PCRE2_MATCH_INVALID_UTF, a bad subject would make pcre2_match return a UTF error,
    // which find_from turns into an exception.
    std::uint32_t flags = PCRE2_UTF | PCRE2_UCP | PCRE2_MATCH_INVALID_UTF;
    if (options.caseless) flags |= PCRE2_CASELESS;
    if (options.multiline) flags |= PCRE2_MULTILINE;
    if (options.dot_all) flags |= PCRE2_DOTALL;
    if (options.bounded_start) flags |= PCRE2_USE_OFFSET_LIMIT;
    int error = 0;
    PCRE2_SIZE offset = 0;
    // The length is passed, so the pattern need not be terminated and may hold NUL bytes.
    code_->code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern_.data()), pattern_.size(),
                                flags, &error, &offset, nullptr);
    if (code_->code == nullptr) {
        throw ValueError("Invalid regular expression at offset " + std::to_string(offset) + ": " +
                         error_text(error));
    }
    // Without JIT support the interpreter runs the same pattern, only slower.
    pcre2_jit_compile(code_->code, PCRE2_JIT_COMPLETE);
    code_->unlimited = options.unlimited;
    code_->bounded_start = options.bounded_start;
    // Unlimited patterns get one context with all limits raised. It is only read while matching,
    // so threads share it; bounded searches use a per-thread context instead, because the offset
    // limit changes with each call.
    if (options.unlimited) {
        code_->context = pcre2_match_context_create(nullptr);
        if (code_->context == nullptr) throw std::bad_alloc();
        pcre2_set_match_limit(code_->context, UINT32_MAX);
        pcre2_set_depth_limit(code_->context, UINT32_MAX);
        pcre2_set_heap_limit(code_->context, UINT32_MAX);
    }
}

// Defined here, where Code is complete, because unique_ptr's deleter needs the full type. A
// moved-from Regex holds a null code_ and must not be searched.
Regex::Regex(Regex&& other) noexcept = default;
Regex& Regex::operator=(Regex&& other) noexcept = default;
Regex::~Regex() = default;

// For example, with 100 bytes, start 10 and last_start 20 on a bounded_start pattern, no start
// after 20 is tried. Without bounded_start a match at 40 may be found, and the check after
// matching turns it into no match.
std::optional<RegexMatch> Regex::find_from(std::string_view text, std::size_t start,
                                           std::size_t last_start, std::uint32_t options) const {
    if (start > text.size() || start > last_start) return std::nullopt;
    // A last_start at or past the text size needs no limit, and npos always lands here, so the
    // pattern's own context serves.
    const bool bounded = last_start < text.size() && code_->bounded_start;
    pcre2_match_context* context =
        bounded ? bounded_context(code_->unlimited, last_start) : code_->context;
    pcre2_match_data* data = match_data_for(code_->code);
    const int rc = pcre2_match(code_->code, reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(),
                               start, options, data, context);
    if (rc == PCRE2_ERROR_NOMATCH) return std::nullopt;
    if (rc < 0) match_failed(rc);
    const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(data);
    // A pattern compiled without the start limit searched on past it.
    if (ovector[0] > last_start) return std::nullopt;
    // The per-thread match data is sized for the largest pattern seen, so it may have more pairs
    // than this pattern; only the first groups + 1 are read.
    const std::uint32_t pairs = pcre2_get_ovector_count(data);
    std::uint32_t groups = 0;
    pcre2_pattern_info(code_->code, PCRE2_INFO_CAPTURECOUNT, &groups);
    RegexMatch match;
    match.groups.resize(groups + 1);
    for (std::uint32_t i = 0; i <= groups && i < pairs; ++i) {
        // Unset groups keep Span's npos defaults.
        if (ovector[2 * i] == PCRE2_UNSET) continue;
        match.groups[i] = {ovector[2 * i], ovector[2 * i + 1]};
    }
    return match;
}

std::optional<RegexMatch> Regex::find(std::string_view text, std::size_t start,
                                      std::size_t last_start) const {
    return find_from(text, start, last_start, 0);
}

bool Regex::contains(std::string_view text) const { return find(text).has_value(); }

std::optional<RegexMatch> Regex::search(std::string_view text, std::size_t from,
                                        std::size_t not_empty_at, const StartFinder& finder) const {
    auto options_at = [not_empty_at](std::size_t start) -> std::uint32_t {
        // PCRE2_NOTEMPTY_ATSTART refuses only an empty match at the start offset itself; a
        // non-empty match there, or any match later, is still allowed.
        return start == not_empty_at ? PCRE2_NOTEMPTY_ATSTART : 0;
    };
    if (!finder) return find_from(text, from, std::string_view::npos, options_at(from));
    // `from` equal to the text size still gets one try, so an empty match at the very end can be
    // found.
    while (from <= text.size()) {
        const std::optional<StartWindow> window = finder(text, from);
        if (!window) return std::nullopt;
        const std::size_t first = std::max(from, window->first);
        if (auto match = find_from(text, first, window->last, options_at(first))) return match;
        // max() keeps a window that lies wholly before `from` from looping.
        from = std::max(from, window->last) + 1;
    }
    return std::nullopt;
}

std::size_t Regex::replace_all(std::string_view text, std::string_view replacement,
                               std::string& out, const StartFinder& finder) const {
    // Most texts hold nothing to replace: find out before copying anything.
    std::optional<RegexMatch> match = search(text, 0, std::string_view::npos, finder);
    if (!match) return 0;

    const std::vector<ReplacementPiece> pieces = parse_replacement(code_->code, replacement);
    out.clear();
    // A guess at growth: a sixteenth of the text, two replacements and some slack; the string
    // still grows if more is needed.
    out.reserve(text.size() + text.size() / 16 + 2 * replacement.size() + 64);
    std::size_t copied = 0;
    std::size_t count = 0;
    while (match) {
        // Copies the text from the previous match's end up to this match's start.
        out.append(text, copied, match->begin() - copied);
        for (const ReplacementPiece& piece : pieces) {
            if (piece.is_group)
                out.append(match->group(text, piece.group));
            else
                out.append(piece.literal);
        }
        copied = match->end();
        ++count;
        // An empty match would be found again at the same place. For example, x* over "ab" with
        // "-" matches empty at 0, then at 1 and at 2, giving "-a-b-".
        const std::size_t not_empty_at =
            match->begin() == match->end() ? match->end() : std::string_view::npos;
        match = search(text, match->end(), not_empty_at, finder);
    }
    // Appends the tail after the last match.
    out.append(text, copied);
    return count;
}

// The result is built in a separate string and swapped in only when something matched, so the view
// of `text` stays valid throughout and `text` is untouched otherwise.
std::size_t Regex::replace_all(std::string& text, std::string_view replacement,
                               const StartFinder& finder) const {
    std::string out;
    const std::size_t count = replace_all(std::string_view(text), replacement, out, finder);
    if (count > 0) text.swap(out);
    return count;
}

}  // namespace qv::text
