#pragma once

#include <string>
#include <string_view>

#include "core/models/detected_tool.h"

// "OPEN_TARGET.bat", the Windows script in each package that opens the
// target tool on the project folder.
namespace qv::handoff {

// The script's bytes: lines ending in CR LF, no byte-order mark (cmd.exe
// would take it for part of the first command). It switches the console to
// UTF-8 ("chcp 65001") before the first line that can hold other
// characters, turns delayed expansion off, and writes every interpolated
// text so that cmd.exe reads it as written. Three forms: the console form
// (cd to the project, run the program with "call" for a .bat/.cmd, report
// an error code, pause), the start form ("start" with the launch
// arguments, "{handoff}" replaced by `handoff_path`), and, without a
// program path, a note to open HANDOFF.md by hand.
std::string helper_script(const DetectedTool& target, std::string_view workspace,
                          std::string_view handoff_path);

// Text for a place between double quotes in a batch file: each "%" doubled
// (`expansions` times over, for lines that "call" expands a second time), a
// quote doubled, line breaks (which would end the command) as blanks.
std::string batch_quoted(std::string_view text, int expansions = 1);

// Text after "echo": "^ & | < > ( )" and quotes escaped with "^", "%"
// doubled, line breaks as blanks.
std::string batch_echo(std::string_view text);

}  // namespace qv::handoff
