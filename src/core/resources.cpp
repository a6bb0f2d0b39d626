#include "core/resources.h"

#include <cstdlib>
#include <system_error>

#include "core/fs/files.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace qv {

namespace {

std::filesystem::path executable_dir() {
#ifdef _WIN32
    wchar_t buffer[32768];
    const DWORD n = GetModuleFileNameW(nullptr, buffer, static_cast<DWORD>(std::size(buffer)));
    return std::filesystem::path(std::wstring(buffer, n)).parent_path();
#else
    std::error_code ec;
    const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::filesystem::current_path() : self.parent_path();
#endif
}

}  // namespace

std::filesystem::path data_dir() {
    if (const char* env = std::getenv("QUENVARRO_DATA_DIR"); env != nullptr && *env != '\0') {
        return fs::path_from_text(env);
    }
    static const std::filesystem::path dir = executable_dir().parent_path() / "share" / "quenvarro";
    return dir;
}

std::filesystem::path resource_path(std::string_view relative) {
    return data_dir() / fs::path_from_text(relative);
}

}  // namespace qv
