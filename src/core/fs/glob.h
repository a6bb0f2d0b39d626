#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <string_view>
#include <vector>

// Shell-style file name patterns over the real file system, for the catalog's
// path and data hints.
namespace qv::fs {

// True when the text holds a wildcard: '*', '?' or '['.
bool has_glob_magic(std::string_view text) noexcept;

// One name against one pattern: '*' any run of characters, '?' one
// character, "[abc]", "[a-z]" and "[!abc]" one character of (or not of) a
// set; a '[' without a closing ']' stands for itself. Characters are code
// points. Names beginning with a dot are not treated specially here.
bool match_name(std::string_view pattern, std::string_view name, bool ignore_case);

// Names are compared the way the file system does: without regard to letter
// case on Windows, exactly elsewhere.
bool match_name(std::string_view pattern, std::string_view name);

// A pattern compiled once for matching many names.
class NamePattern {
  public:
    explicit NamePattern(std::string_view pattern);  // letter case as the file system
    NamePattern(std::string_view pattern, bool ignore_case);
    ~NamePattern();
    NamePattern(NamePattern&&) noexcept;
    NamePattern& operator=(NamePattern&&) noexcept;

    bool matches(std::string_view name) const;

  private:
    struct Compiled;
    std::unique_ptr<Compiled> compiled_;
    bool ignore_case_;
};

// The existing paths that match `pattern`, in the order the folders list
// them (unsorted). Each component of the pattern is matched against one level
// of folders; a component that is exactly "**" spans any number of folder
// levels, zero included. Wildcards never match names that begin with a dot
// unless the component itself begins with one, and "**" neither descends into
// such folders nor follows links to folders. Folders that cannot be listed
// are passed over. A relative pattern is matched from the current folder and
// gives relative paths.
std::vector<std::filesystem::path> glob(const std::filesystem::path& pattern);

}  // namespace qv::fs
