#pragma once

#include <filesystem>
#include <string_view>

namespace qv {

// The folder in the user's home that holds the program's own state: the
// settings, the discovery cache and the transfer log.
inline constexpr std::string_view STATE_DIR_NAME = ".quenvarro-studio";

// The user's home folder. QUENVARRO_HOME overrides it, so tests and trial
// runs never touch a real home; otherwise USERPROFILE on Windows and HOME
// elsewhere (the password database when HOME is unset).
std::filesystem::path home_dir();

// home_dir() / ".quenvarro-studio". Not created here: writers create it.
std::filesystem::path state_dir();

}  // namespace qv
