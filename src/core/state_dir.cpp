/*
 * Finds the user's home folder from a non-empty QUENVARRO_HOME, then the platform home, then the
 * working directory, and places the state folder there.
 */
#include "core/state_dir.h"

#include "core/environment.h"
#include "core/fs/files.h"

namespace qv {

std::filesystem::path home_dir() {
    if (auto own = env::get("QUENVARRO_HOME"); own && !own->empty())
        return fs::path_from_text(*own);
    if (const std::string home = env::home_folder(); !home.empty()) return fs::path_from_text(home);
    return std::filesystem::current_path();
}

std::filesystem::path state_dir() { return home_dir() / fs::path_from_text(STATE_DIR_NAME); }

}  // namespace qv
