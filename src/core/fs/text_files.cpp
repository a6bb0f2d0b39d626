/*
 * Rewrites the "\n" line breaks of text built in memory into the ending wanted on disk.
 */
#include "core/fs/text_files.h"

namespace qv::fs {

std::string with_line_endings(std::string text, std::string_view line_end) {
    if (line_end == "\n") return text;
    std::size_t lone = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) ++lone;
    }
    if (lone == 0) return text;
    std::string out;
    // A first pass counts lone line feeds so the output is reserved once: "a\nb\r\n" to "\r\n" has
    // one, giving "a\r\nb\r\n" in 7 bytes.
    out.reserve(text.size() + lone * (line_end.size() - 1));
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\n' || (i > 0 && text[i - 1] == '\r')) continue;
        out.append(text, start, i - start);
        out += line_end;
        start = i + 1;
    }
    out.append(text, start);
    return out;
}

}  // namespace qv::fs
