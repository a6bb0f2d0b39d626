#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace qv {

using EnvironmentMap = std::unordered_map<std::string, std::string>;

// Expands a catalog path the same way on every system:
// 1. every %NAME% (one or more characters other than '%' between two percent
//    signs) by the value of NAME, looked up without regard to letter case in
//    `env`, or in the process environment when `env` is empty; a name that is
//    not found stays as written, percent signs included;
// 2. what remains by this system's own rules against the process
//    environment: $NAME and ${NAME} everywhere, on Windows also %NAME%
//    ("%%" and "$$" for a literal sign, nothing inside single quotes);
//    unknown names stay as written;
// 3. a leading "~" (alone or before a separator) to the user's home folder.
std::string expand_windows_vars(std::string_view value, const EnvironmentMap& env = {});

namespace detail {

using VariableLookup = std::function<std::optional<std::string>(std::string_view name)>;

// Step 2 above with either system's rules, so both can be tested anywhere.
std::string expand_os_variables(std::string_view text, const VariableLookup& lookup,
                                bool windows_rules);

}  // namespace detail

}  // namespace qv
