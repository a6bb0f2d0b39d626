#include "core/text/regex.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <cstdint>
#include <stdexcept>
#include <utility>

#include "core/errors.h"

namespace qv::text {

namespace {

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

// The output buffer of substitutions, per thread. It keeps its size between
// calls, so a warm buffer is neither zero-filled nor faulted in again; one
// grown for an unusually large text is given back afterwards.
constexpr std::size_t KEPT_SCRATCH_BYTES = std::size_t{4} << 20;

std::string& scratch() {
    thread_local std::string buffer;
    return buffer;
}

std::string& scratch_buffer(std::size_t at_least) {
    std::string& buffer = scratch();
    if (buffer.size() < at_least) buffer.resize(at_least);
    return buffer;
}

void release_large_scratch() {
    if (scratch().size() > KEPT_SCRATCH_BYTES) std::string().swap(scratch());
}

// A match attempt that ran into a resource limit would otherwise look like
// "no match", which for a masking pattern means a secret let through.
[[noreturn]] void match_failed(int code) {
    throw std::runtime_error("Regular expression match failed: " + error_text(code));
}

}  // namespace

struct Regex::Code {
    pcre2_code* code = nullptr;
    pcre2_match_context* context = nullptr;  // null: PCRE2's default limits
    ~Code() {
        pcre2_match_context_free(context);
        pcre2_code_free(code);
    }
};

std::string_view RegexMatch::group(std::string_view text, std::size_t index) const noexcept {
    if (index >= groups.size() || !groups[index].matched()) return {};
    return text.substr(groups[index].begin, groups[index].end - groups[index].begin);
}

Regex::Regex(std::string_view pattern, RegexOptions options)
    : pattern_(pattern), code_(std::make_unique<Code>()) {
    std::uint32_t flags = PCRE2_UTF | PCRE2_UCP | PCRE2_MATCH_INVALID_UTF;
    if (options.caseless) flags |= PCRE2_CASELESS;
    if (options.multiline) flags |= PCRE2_MULTILINE;
    if (options.dot_all) flags |= PCRE2_DOTALL;
    int error = 0;
    PCRE2_SIZE offset = 0;
    code_->code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern_.data()), pattern_.size(),
                                flags, &error, &offset, nullptr);
    if (code_->code == nullptr) {
        throw ValueError("Invalid regular expression at offset " + std::to_string(offset) + ": " +
                         error_text(error));
    }
    // Without JIT support the interpreter runs the same pattern, only slower.
    pcre2_jit_compile(code_->code, PCRE2_JIT_COMPLETE);
    if (options.unlimited) {
        code_->context = pcre2_match_context_create(nullptr);
        if (code_->context == nullptr) throw std::bad_alloc();
        pcre2_set_match_limit(code_->context, UINT32_MAX);
        pcre2_set_depth_limit(code_->context, UINT32_MAX);
        pcre2_set_heap_limit(code_->context, UINT32_MAX);
    }
}

Regex::Regex(Regex&& other) noexcept = default;
Regex& Regex::operator=(Regex&& other) noexcept = default;
Regex::~Regex() = default;

std::optional<RegexMatch> Regex::find(std::string_view text, std::size_t start) const {
    if (start > text.size()) return std::nullopt;
    pcre2_match_data* data = match_data_for(code_->code);
    const int rc = pcre2_match(code_->code, reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(),
                               start, 0, data, code_->context);
    if (rc == PCRE2_ERROR_NOMATCH) return std::nullopt;
    if (rc < 0) match_failed(rc);
    const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(data);
    const std::uint32_t pairs = pcre2_get_ovector_count(data);
    std::uint32_t groups = 0;
    pcre2_pattern_info(code_->code, PCRE2_INFO_CAPTURECOUNT, &groups);
    RegexMatch match;
    match.groups.resize(groups + 1);
    for (std::uint32_t i = 0; i <= groups && i < pairs; ++i) {
        if (ovector[2 * i] == PCRE2_UNSET) continue;
        match.groups[i] = {ovector[2 * i], ovector[2 * i + 1]};
    }
    return match;
}

bool Regex::contains(std::string_view text) const { return find(text).has_value(); }

std::size_t Regex::replace_all(std::string& text, std::string_view replacement) const {
    pcre2_match_data* data = match_data_for(code_->code);
    const auto* subject = reinterpret_cast<PCRE2_SPTR>(text.data());
    // Most texts hold nothing to replace: find out before copying anything.
    const int first = pcre2_match(code_->code, subject, text.size(), 0, 0, data, code_->context);
    if (first == PCRE2_ERROR_NOMATCH) return 0;
    if (first < 0) match_failed(first);

    // Room for replacements somewhat longer than what they replace, so that
    // a text with many matches rarely needs the second, sized pass.
    PCRE2_SIZE capacity = text.size() + text.size() / 8 + 2 * replacement.size() + 64;
    std::string& out = scratch_buffer(capacity);
    std::uint32_t options =
        PCRE2_SUBSTITUTE_GLOBAL | PCRE2_SUBSTITUTE_OVERFLOW_LENGTH | PCRE2_SUBSTITUTE_MATCHED;
    for (;;) {
        PCRE2_SIZE length = out.size();
        const int rc =
            pcre2_substitute(code_->code, subject, text.size(), 0, options, data, code_->context,
                             reinterpret_cast<PCRE2_SPTR>(replacement.data()), replacement.size(),
                             reinterpret_cast<PCRE2_UCHAR*>(out.data()), &length);
        if (rc == PCRE2_ERROR_NOMEMORY) {
            // `length` is now the size needed. The match data was overwritten
            // by the later matches, so the retry searches from the start.
            scratch_buffer(length);
            options &= ~static_cast<std::uint32_t>(PCRE2_SUBSTITUTE_MATCHED);
            continue;
        }
        if (rc < 0) match_failed(rc);
        text.assign(out.data(), length);
        release_large_scratch();
        return static_cast<std::size_t>(rc);
    }
}

}  // namespace qv::text
