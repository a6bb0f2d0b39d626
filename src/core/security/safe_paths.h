#pragma once

#include <cstddef>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <string_view>

#include "core/json/value.h"

// User-controlled texts (conversation titles, tool names) as file and folder
// names that Windows accepts, and a join that cannot leave its root.
namespace qv::security {

constexpr std::string_view DEFAULT_FILENAME_FALLBACK = "sohbet";
constexpr std::size_t DEFAULT_FILENAME_LENGTH = 90;

// Characters Windows forbids and control characters become "_", blanks,
// dots and underscores go from both ends, white-space runs become one blank,
// a bare device name (CON, NUL, COM1, ...) gets a leading "_", and the result
// is cut to `max_length` code points without a trailing blank or dot. Empty
// results give `fallback`, which is used as it is. A value is taken in its
// text form, null as empty text.
std::string sanitize_filename(std::string_view value,
                              std::string_view fallback = DEFAULT_FILENAME_FALLBACK,
                              std::size_t max_length = DEFAULT_FILENAME_LENGTH);
std::string sanitize_filename(const json::Value& value,
                              std::string_view fallback = DEFAULT_FILENAME_FALLBACK,
                              std::size_t max_length = DEFAULT_FILENAME_LENGTH);
inline std::string sanitize_filename(const std::string& value,
                                     std::string_view fallback = DEFAULT_FILENAME_FALLBACK,
                                     std::size_t max_length = DEFAULT_FILENAME_LENGTH) {
    return sanitize_filename(std::string_view(value), fallback, max_length);
}
inline std::string sanitize_filename(const char* value,
                                     std::string_view fallback = DEFAULT_FILENAME_FALLBACK,
                                     std::size_t max_length = DEFAULT_FILENAME_LENGTH) {
    return sanitize_filename(std::string_view(value), fallback, max_length);
}

// Whether the name is a reserved Windows device (CON, PRN, AUX, NUL, COM1
// to COM9, LPT1 to LPT9), in any letter case.
bool is_device_name(std::string_view name);

// `root` with links resolved, joined with every part passed through
// sanitize_filename. Links below the root are resolved too; a result that is
// neither the root nor below it throws ValueError "Güvensiz çıktı yolu
// engellendi.". Failing to resolve a path throws
// std::filesystem::filesystem_error.
std::filesystem::path safe_join(const std::filesystem::path& root,
                                std::initializer_list<std::string_view> parts = {});

}  // namespace qv::security
