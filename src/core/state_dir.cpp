#include "core/state_dir.h"

#include <cstdlib>
#include <string>

#include "core/fs/files.h"

#ifndef _WIN32
#include <pwd.h>
#include <unistd.h>
#endif

namespace qv {

namespace {

const char* non_empty_env(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0' ? value : nullptr;
}

}  // namespace

std::filesystem::path home_dir() {
    if (const char* home = non_empty_env("QUENVARRO_HOME")) return fs::path_from_text(home);
#ifdef _WIN32
    if (const char* profile = non_empty_env("USERPROFILE")) return fs::path_from_text(profile);
    const char* drive = non_empty_env("HOMEDRIVE");
    const char* path = non_empty_env("HOMEPATH");
    if (drive != nullptr && path != nullptr) return fs::path_from_text(std::string(drive) + path);
#else
    if (const char* home = non_empty_env("HOME")) return fs::path_from_text(home);
    if (const passwd* entry = getpwuid(getuid()); entry != nullptr && entry->pw_dir != nullptr) {
        return fs::path_from_text(entry->pw_dir);
    }
#endif
    return std::filesystem::current_path();
}

std::filesystem::path state_dir() { return home_dir() / fs::path_from_text(STATE_DIR_NAME); }

}  // namespace qv
