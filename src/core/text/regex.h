#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// PCRE2 with UTF and Unicode properties always on, so \w, \b, \s and
// case-insensitive matching follow Unicode rules.
namespace qv::text {

struct RegexOptions {
    bool caseless = false;
    bool multiline = false;  // ^ and $ at every line
    bool dot_all = false;    // . matches line breaks too
    // Lifts PCRE2's backtracking limit, which otherwise fails a match that
    // steps through some ten million backtracking points (a lazy .*? across
    // megabytes) with an error. Only for patterns that cannot backtrack
    // catastrophically.
    bool unlimited = false;
    // Lets find() and replace_all() stop trying start positions at a given
    // offset (StartWindow). Costs a little speed on unbounded searches.
    bool bounded_start = false;
};

// Byte offsets of a match; group 0 is the whole match, an unset group is
// {npos, npos}.
struct RegexMatch {
    struct Span {
        std::size_t begin = std::string_view::npos;
        std::size_t end = std::string_view::npos;
        bool matched() const noexcept { return begin != std::string_view::npos; }
    };
    std::vector<Span> groups;

    std::size_t begin() const noexcept { return groups[0].begin; }
    std::size_t end() const noexcept { return groups[0].end; }
    // The text of a group, empty when the group did not take part.
    std::string_view group(std::string_view text, std::size_t index) const noexcept;
};

// Where matches can start, as a cheaper search than the pattern itself sees
// it: for a search from offset `from`, a window [first, last] with
// last >= from such that no match starts in [from, first), or nothing when no
// match starts at or after `from`. The search tries the starts of the window
// and asks again from last + 1.
struct StartWindow {
    std::size_t first = 0;
    std::size_t last = 0;
};
using StartFinder =
    std::function<std::optional<StartWindow>(std::string_view text, std::size_t from)>;

// A compiled pattern, JIT-compiled where the platform allows. Immutable once
// built, so one instance may be shared by any number of threads.
//
// Subjects may hold invalid UTF-8: an invalid sequence never matches
// anything, and nothing fails because of it.
class Regex {
  public:
    // Throws ValueError with the compiler's message and offset.
    explicit Regex(std::string_view pattern, RegexOptions options = {});
    Regex(Regex&& other) noexcept;
    Regex& operator=(Regex&& other) noexcept;
    Regex(const Regex&) = delete;
    Regex& operator=(const Regex&) = delete;
    ~Regex();

    const std::string& pattern() const noexcept { return pattern_; }

    // The first match that starts at or after byte offset `start` and at or
    // before `last_start` (fastest with RegexOptions::bounded_start).
    std::optional<RegexMatch> find(std::string_view text, std::size_t start = 0,
                                   std::size_t last_start = std::string_view::npos) const;
    bool contains(std::string_view text) const;

    // Replaces every non-overlapping match, scanning left to right, in place.
    // `replacement` may refer to groups as $1, ${1} or ${name}; $$ is a dollar
    // sign, a group that did not take part is empty. After an empty match the
    // next one must not be empty at the same place. `finder`, when given,
    // limits the search to its windows. Returns the number of matches
    // replaced; without a match `text` is left as it was and nothing is
    // copied. Throws ValueError for a bad reference in `replacement`.
    std::size_t replace_all(std::string& text, std::string_view replacement,
                            const StartFinder& finder = {}) const;
    // The same, writing the result over `out` (whose buffer is reused) and
    // leaving `out` alone when nothing matched. `text` must not lie in `out`.
    std::size_t replace_all(std::string_view text, std::string_view replacement, std::string& out,
                            const StartFinder& finder = {}) const;

  private:
    struct Code;
    std::optional<RegexMatch> find_from(std::string_view text, std::size_t start,
                                        std::size_t last_start, std::uint32_t options) const;
    std::optional<RegexMatch> search(std::string_view text, std::size_t from,
                                     std::size_t not_empty_at, const StartFinder& finder) const;
    std::string pattern_;
    std::unique_ptr<Code> code_;
};

}  // namespace qv::text
