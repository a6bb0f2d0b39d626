/*
 * Reads the process environment for the rest of the program. On Windows each call goes through the
 * wide-character API and converts names and values with win::narrow; on POSIX systems getenv and
 * environ are read and their bytes passed on unchanged. home_folder builds on get and, on POSIX,
 * falls back to the account database.
 */
#include "core/environment.h"

#include <cstdlib>
#include <cwchar>

#ifdef _WIN32
#include <windows.h>

#include "core/win_text.h"
#else
#include <pwd.h>
#include <unistd.h>
#endif

#ifndef _WIN32
// The process's variables as "NAME=value" strings, ended by a null pointer.
extern char** environ;
#endif

namespace qv::env {

#ifdef _WIN32

std::optional<std::string> get(std::string_view name) {
    const std::wstring key = win::wide(name);
    // Asked with no buffer, the call gives the length including the closing null; 0 means the
    // variable is not set.
    const DWORD needed = GetEnvironmentVariableW(key.c_str(), nullptr, 0);
    if (needed == 0) return std::nullopt;
    std::wstring value(needed, L'\0');
    const DWORD written = GetEnvironmentVariableW(key.c_str(), value.data(), needed);
    if (written >= needed) return std::nullopt;  // changed in between
    // For "abc", needed is 4 and written 3, so the string is cut to the 3 characters.
    value.resize(written);
    return win::narrow(value);
}

std::vector<std::pair<std::string, std::string>> all() {
    std::vector<std::pair<std::string, std::string>> out;
    wchar_t* block = GetEnvironmentStringsW();
    if (block == nullptr) return out;
    // The block holds null-terminated strings one after another and ends with an empty one.
    for (const wchar_t* entry = block; *entry != L'\0'; entry += std::wcslen(entry) + 1) {
        const std::wstring_view text(entry);
        // Entries such as "=C:=C:\dir" keep per-drive folders; their names
        // begin with '=' and are no variables.
        const std::size_t eq = text.find(L'=', 1);
        if (text.front() == L'=' || eq == std::wstring_view::npos) continue;
        out.emplace_back(win::narrow(text.substr(0, eq)), win::narrow(text.substr(eq + 1)));
    }
    FreeEnvironmentStringsW(block);
    return out;
}

std::string home_folder() {
    if (auto profile = get("USERPROFILE"); profile && !profile->empty()) return *profile;
    auto drive = get("HOMEDRIVE");
    auto path = get("HOMEPATH");
    if (path && !path->empty()) return drive.value_or("") + *path;
    return {};
}

#else

std::optional<std::string> get(std::string_view name) {
    const char* value = std::getenv(std::string(name).c_str());
    if (value == nullptr) return std::nullopt;
    return std::string(value);
}

std::vector<std::pair<std::string, std::string>> all() {
    std::vector<std::pair<std::string, std::string>> out;
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
        const std::string_view text(*entry);
        const std::size_t eq = text.find('=');
        if (eq == std::string_view::npos) continue;
        out.emplace_back(std::string(text.substr(0, eq)), std::string(text.substr(eq + 1)));
    }
    return out;
}

std::string home_folder() {
    if (const char* home = std::getenv("HOME"); home != nullptr) return home;
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf gives -1 where it knows no limit; 16384 bytes are used then.
    std::string buffer(size > 0 ? static_cast<std::size_t>(size) : 16384, '\0');
    passwd record{};
    passwd* found = nullptr;
    // A missing account leaves found null and a too small buffer makes the call fail; either way
    // the result is empty.
    if (getpwuid_r(getuid(), &record, buffer.data(), buffer.size(), &found) == 0 &&
        found != nullptr && found->pw_dir != nullptr) {
        return found->pw_dir;
    }
    return {};
}

#endif

}  // namespace qv::env
