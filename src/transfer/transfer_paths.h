#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "core/ids/local_time.h"

// Where a transfer writes.
namespace qv::handoff {

// A folder the user gave: a leading "~" becomes the home folder, then
// environment references are expanded by this system's rules ($NAME and
// ${NAME}; on Windows also %NAME%), and the result is made absolute with
// links resolved. The folder is created with its parents when missing.
// Blank text gives the current folder. Throws
// std::filesystem::filesystem_error when the folder cannot be made.
std::filesystem::path resolve_user_folder(std::string_view text);

// "Quenvarro Studio/Transfers" in the home folder's "Documents" folder, or
// in the home folder itself when it has none.
std::filesystem::path default_output_root();

// The time part of a batch folder's name: "20260102-030405-123" (local
// date, time and milliseconds).
std::string batch_time_text(const LocalTime& time);

}  // namespace qv::handoff
