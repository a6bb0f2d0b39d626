#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The process environment as UTF-8 text, on every system.
namespace qv::env {

// A variable's value; none when it is not set. Names are compared the way the
// system does: without regard to letter case on Windows, exactly elsewhere.
std::optional<std::string> get(std::string_view name);

// Every variable, in the order the system keeps them.
std::vector<std::pair<std::string, std::string>> all();

// The user's home folder: HOME (else the account's home folder) on POSIX
// systems, USERPROFILE (else HOMEDRIVE and HOMEPATH) on Windows; empty when
// none is known.
std::string home_folder();

}  // namespace qv::env
