#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "core/models/detected_tool.h"

// The names of what a handoff batch holds. Every name is one path step that
// cannot leave its folder, whatever the title, id or tool name holds.
namespace qv::handoff {

// A 1-based position with at least three digits: "001", "999", "1000".
std::string position_text(std::size_t position);

// A conversation's file stem: its position, "-", and its title as a file
// name; a title that leaves nothing falls back to the id made a file name,
// and that to "sohbet". With masking on, callers pass the masked title and
// id, so that no secret reaches a name.
std::string conversation_stem(std::size_t position, std::string_view title, std::string_view id);

// One package folder name per target, in target order: the target's name
// made a file name (its id made a file name, then "sohbet", as fallbacks). A name that equals
// an earlier folder's or archive's name as Windows compares them (case
// folded) gets "-" and the target's id appended, then a counter.
std::vector<std::string> package_folder_names(const std::vector<DetectedTool>& targets);

// "latest-" + the target's id made a file name + ".md".
std::string pointer_file_name(std::string_view target_id);

}  // namespace qv::handoff
