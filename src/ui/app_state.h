#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "core/models/conversation.h"
#include "core/models/detected_tool.h"
#include "core/models/tool_definition.h"
#include "core/models/transfer_record.h"
#include "ui/selection_set.h"
#include "ui/source_menu.h"

namespace qv::ui {

// The live state of the program, owned by the window and changed only on
// the UI thread. Workers get copies of what they need, never this.
struct AppState {
    // The tool catalog, sorted by name.
    std::vector<ToolDefinition> catalog;
    // One per catalog entry until the first scan replaces the list.
    std::vector<DetectedTool> detected_tools;
    // The tool snapshot of the last applied round-trip import.
    std::vector<DetectedTool> imported_document_tools;
    bool has_imported_document_snapshot = false;
    // The conversation archive.
    std::vector<Conversation> conversations;
    // The transfer history, newest first.
    std::vector<TransferRecord> transfer_records;
    // Grows with every change of the archive's content.
    std::int64_t archive_epoch = 0;
    // record_uid values of the selected conversations.
    SelectionSet selected_uids;
    // Whether each transfer target is ticked, by tool id; kept across
    // filtering and scans, for tools a scan dropped too.
    std::map<std::string, bool, std::less<>> target_vars;
    // The last file or folder a transfer or export wrote.
    std::string last_output_path;
    // The chats page's source menu and the tool behind each of its entries
    // (tool_by_source_name); refilled after every scan.
    SourceMenu source_menu;
};

}  // namespace qv::ui
