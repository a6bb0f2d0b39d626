/*
 * Splits text into lines, dropping one CR before each line end. A last line without LF is still
 * passed, and a trailing LF adds no empty line.
 */
#include "discovery/formats/text_lines.h"

namespace qv::discovery::formats {

void for_each_line(std::string_view text, const std::function<void(std::string_view line)>& line) {
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view current = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (!current.empty() && current.back() == '\r') current.remove_suffix(1);
        line(current);
    }
}

}  // namespace qv::discovery::formats
