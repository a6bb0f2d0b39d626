#include "core/fs/glob.h"

#include <string>
#include <system_error>

#include "core/fs/files.h"
#include "core/text/unicode.h"

namespace qv::fs {

namespace stdfs = std::filesystem;

namespace {

#ifdef _WIN32
constexpr bool NAMES_IGNORE_CASE = true;
#else
constexpr bool NAMES_IGNORE_CASE = false;
#endif

constexpr std::string_view RECURSIVE = "**";

std::u32string code_points(std::string_view text) {
    std::u32string out;
    out.reserve(text.size());
    for (std::size_t pos = 0; pos < text.size();) out.push_back(text::next_code_point(text, pos));
    return out;
}

// A bracket expression, already parsed: single characters and ranges.
struct CharClass {
    std::u32string singles;
    std::vector<std::pair<char32_t, char32_t>> ranges;
    bool negated = false;

    bool contains(char32_t c) const {
        bool hit = singles.find(c) != std::u32string::npos;
        for (std::size_t i = 0; !hit && i < ranges.size(); ++i) {
            hit = ranges[i].first <= c && c <= ranges[i].second;
        }
        return hit != negated;
    }
};

struct Token {
    enum class Type { literal, any, star, set } type;
    char32_t literal = 0;
    std::size_t set = 0;  // index into the pattern's classes
};

struct CompiledPattern {
    std::vector<Token> tokens;
    std::vector<CharClass> classes;
};

// The bracket rules of shell patterns: "!" right after "[" negates, a "]"
// right after that (or after "[") is a member, and a "[" that is never closed
// is an ordinary character.
CompiledPattern compile(const std::u32string& p) {
    CompiledPattern out;
    const std::size_t n = p.size();
    std::size_t i = 0;
    while (i < n) {
        const char32_t c = p[i++];
        if (c == U'*') {
            if (out.tokens.empty() || out.tokens.back().type != Token::Type::star) {
                out.tokens.push_back({Token::Type::star});
            }
        } else if (c == U'?') {
            out.tokens.push_back({Token::Type::any});
        } else if (c == U'[') {
            std::size_t j = i;
            if (j < n && p[j] == U'!') ++j;
            if (j < n && p[j] == U']') ++j;
            while (j < n && p[j] != U']') ++j;
            if (j >= n) {
                out.tokens.push_back({Token::Type::literal, U'['});
                continue;
            }
            CharClass set;
            std::u32string_view body(p.data() + i, j - i);
            if (!body.empty() && body.front() == U'!') {
                set.negated = true;
                body.remove_prefix(1);
            }
            for (std::size_t k = 0; k < body.size();) {
                if (k + 2 < body.size() && body[k + 1] == U'-') {
                    set.ranges.emplace_back(body[k], body[k + 2]);
                    k += 3;
                } else {
                    set.singles.push_back(body[k]);
                    ++k;
                }
            }
            out.tokens.push_back({Token::Type::set, 0, out.classes.size()});
            out.classes.push_back(std::move(set));
            i = j + 1;
        } else {
            out.tokens.push_back({Token::Type::literal, c});
        }
    }
    return out;
}

bool token_matches(const CompiledPattern& pattern, const Token& token, char32_t c) {
    switch (token.type) {
        case Token::Type::literal:
            return token.literal == c;
        case Token::Type::any:
            return true;
        case Token::Type::set:
            return pattern.classes[token.set].contains(c);
        case Token::Type::star:
            break;
    }
    return false;
}

// Greedy matching that backtracks only to the last star: linear in practice,
// quadratic at worst, never exponential.
bool match_compiled(const CompiledPattern& pattern, const std::u32string& name) {
    const auto& tokens = pattern.tokens;
    std::size_t t = 0;
    std::size_t s = 0;
    std::size_t star_token = std::string::npos;
    std::size_t star_text = 0;
    while (s < name.size()) {
        if (t < tokens.size() && tokens[t].type == Token::Type::star) {
            star_token = t++;
            star_text = s;
        } else if (t < tokens.size() && token_matches(pattern, tokens[t], name[s])) {
            ++t;
            ++s;
        } else if (star_token != std::string::npos) {
            t = star_token + 1;
            s = ++star_text;
        } else {
            return false;
        }
    }
    while (t < tokens.size() && tokens[t].type == Token::Type::star) ++t;
    return t == tokens.size();
}

bool is_hidden(std::string_view name) noexcept { return !name.empty() && name.front() == '.'; }

bool is_folder(const stdfs::path& path) {
    std::error_code ec;
    return stdfs::is_directory(path, ec);
}

// Whether anything is there, a dangling link included.
bool lexists(const stdfs::path& path) {
    std::error_code ec;
    const auto status = stdfs::symlink_status(path, ec);
    return !ec && stdfs::exists(status);
}

stdfs::path join(const stdfs::path& folder, const stdfs::path& name) {
    return folder.empty() ? name : folder / name;
}

// Calls `visit(name, entry)` for each entry of a folder in listing order;
// a folder that cannot be listed gives nothing, one that fails half-way
// gives what was listed before the failure.
template <class Visit>
void list_folder(const stdfs::path& folder, Visit&& visit) {
    std::error_code ec;
    stdfs::directory_iterator it(folder.empty() ? stdfs::path(".") : folder, ec);
    for (; !ec && it != stdfs::directory_iterator(); it.increment(ec)) {
        visit(path_text(it->path().filename()), *it);
    }
}

void match_in_folder(const stdfs::path& folder, const std::string& part, const NamePattern& pattern,
                     bool dirs_only, std::vector<stdfs::path>& out) {
    const bool hidden_allowed = is_hidden(part);
    list_folder(folder, [&](const std::string& name, const stdfs::directory_entry& entry) {
        if (is_hidden(name) && !hidden_allowed) return;
        if (!pattern.matches(name)) return;
        std::error_code ec;
        if (dirs_only && !entry.is_directory(ec)) return;
        out.push_back(join(folder, entry.path().filename()));
    });
}

// Pre-order: a folder's entry, then everything below it, then its next
// sibling. Links to folders are listed but not entered, so a link cycle
// cannot make the walk endless.
void walk_below(const stdfs::path& folder, bool dirs_only, std::vector<stdfs::path>& out) {
    list_folder(folder, [&](const std::string& name, const stdfs::directory_entry& entry) {
        if (is_hidden(name)) return;
        std::error_code ec;
        const bool dir = entry.is_directory(ec);
        if (dirs_only && !dir) return;
        const stdfs::path path = join(folder, entry.path().filename());
        out.push_back(path);
        if (dir && !entry.is_symlink(ec)) walk_below(path, dirs_only, out);
    });
}

}  // namespace

bool has_glob_magic(std::string_view text) noexcept {
    return text.find_first_of("*?[") != std::string_view::npos;
}

struct NamePattern::Compiled {
    CompiledPattern pattern;
};

NamePattern::NamePattern(std::string_view pattern) : NamePattern(pattern, NAMES_IGNORE_CASE) {}

NamePattern::NamePattern(std::string_view pattern, bool ignore_case)
    : compiled_(std::make_unique<Compiled>(Compiled{
          compile(code_points(ignore_case ? text::casefold(pattern) : std::string(pattern)))})),
      ignore_case_(ignore_case) {}

NamePattern::~NamePattern() = default;
NamePattern::NamePattern(NamePattern&&) noexcept = default;
NamePattern& NamePattern::operator=(NamePattern&&) noexcept = default;

bool NamePattern::matches(std::string_view name) const {
    return match_compiled(compiled_->pattern,
                          code_points(ignore_case_ ? text::casefold(name) : std::string(name)));
}

bool match_name(std::string_view pattern, std::string_view name, bool ignore_case) {
    return NamePattern(pattern, ignore_case).matches(name);
}

bool match_name(std::string_view pattern, std::string_view name) {
    return match_name(pattern, name, NAMES_IGNORE_CASE);
}

std::vector<stdfs::path> glob(const stdfs::path& pattern) {
    std::vector<std::string> parts;
    for (const stdfs::path& part : pattern.relative_path()) {
        std::string piece = path_text(part);
        // Several "**" in a row span the same levels as one.
        if (piece == RECURSIVE && !parts.empty() && parts.back() == RECURSIVE) continue;
        parts.push_back(std::move(piece));
    }
    // A trailing separator shows up as an empty last part: folders only.
    bool dirs_only_at_end = false;
    if (!parts.empty() && parts.back().empty()) {
        parts.pop_back();
        dirs_only_at_end = true;
    }

    std::vector<stdfs::path> current{pattern.root_path()};
    for (std::size_t k = 0; k < parts.size() && !current.empty(); ++k) {
        const std::string& part = parts[k];
        const bool last = k + 1 == parts.size();
        std::vector<stdfs::path> next;
        if (part == RECURSIVE) {
            for (const stdfs::path& folder : current) {
                if (!is_folder(folder.empty() ? stdfs::path(".") : folder)) continue;
                next.push_back(folder);
                walk_below(folder, !last, next);
            }
        } else if (has_glob_magic(part)) {
            const NamePattern compiled(part);
            for (const stdfs::path& folder : current)
                match_in_folder(folder, part, compiled, !last, next);
        } else {
            // Literal parts in the middle are checked by the listing that
            // follows them; only the last one needs a look of its own.
            for (const stdfs::path& folder : current) {
                stdfs::path candidate = join(folder, path_from_text(part));
                if (!last || lexists(candidate)) next.push_back(std::move(candidate));
            }
        }
        current = std::move(next);
    }
    if (parts.empty()) {
        if (current.front().empty() || !lexists(current.front())) return {};
    }
    // "**" at the start of a relative pattern stands for the current folder
    // itself, which is no match of its own.
    std::erase_if(current, [&](const stdfs::path& p) {
        return p.empty() || (dirs_only_at_end && !is_folder(p));
    });
    return current;
}

}  // namespace qv::fs
