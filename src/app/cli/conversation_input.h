#pragma once

#include <string>
#include <vector>

#include "core/models/conversation.h"

namespace qv::cli {

// The conversations in history files, SQLite stores or the program's older
// JSON export, read as the "read" command reads them: attributed to the
// catalog tool `tool_id` (a manual source when empty), a chat read twice
// kept once. Each file that gives nothing is named on standard error.
std::vector<Conversation> read_conversations(const std::vector<std::string>& files,
                                             const std::string& tool_id,
                                             const std::string& catalog_file);

}  // namespace qv::cli
