#pragma once

#include <functional>
#include <string_view>

namespace qv::discovery::formats {

// Hands each line of `text` to `line`, without its line end (LF, or CR LF).
void for_each_line(std::string_view text, const std::function<void(std::string_view line)>& line);

}  // namespace qv::discovery::formats
