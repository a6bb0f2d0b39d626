#pragma once

#include <string>
#include <string_view>

// How the program's text files are laid out on disk.
namespace qv::fs {

// Markdown, handoff, pointer, helper-script and CSV files begin with it.
inline constexpr std::string_view UTF8_BOM = "\xEF\xBB\xBF";

// The system's text line ending.
#ifdef _WIN32
inline constexpr std::string_view PLATFORM_LINE_END = "\r\n";
#else
inline constexpr std::string_view PLATFORM_LINE_END = "\n";
#endif

// `text` (built with "\n" line breaks) with each line feed written as
// `line_end`. A line feed that already follows a carriage return is left as
// it is: a message holding CR LF keeps CR LF instead of turning into
// CR CR LF.
std::string with_line_endings(std::string text, std::string_view line_end = PLATFORM_LINE_END);

}  // namespace qv::fs
