#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/value.h"
#include "core/models/conversation.h"
#include "core/models/detected_tool.h"

// The texts of a handoff package besides the conversations. Texts come with
// "\n" line breaks; the writer gives them the platform's line ending.
namespace qv::handoff {

// What the package's index texts say about one conversation.
struct ConversationEntry {
    std::string stem;
    // Masked when masking is on.
    std::string title;
    std::string id;
    std::string source_tool;
    std::size_t message_count = 0;
};

// The distinct source tool names of the conversations, sorted by code
// point, joined with ", ".
std::string source_tool_names(const std::vector<Conversation>& conversations);

// "HANDOFF.md": instructions to the target tool's assistant.
std::string handoff_markdown(std::string_view target_name, std::string_view source_tools,
                             std::string_view workspace, std::string_view package,
                             const std::vector<ConversationEntry>& conversations);

struct ManifestFacts {
    std::string batch_id;
    std::string created_at;
    std::string workspace;
    bool redacted = true;
};

// "manifest.json" as a value, members in their fixed order; file paths
// with the platform's separator.
json::Value manifest(const DetectedTool& target, const ManifestFacts& facts,
                     const std::vector<ConversationEntry>& conversations);

// The pointer file in the project's ".quenvarro" folder.
std::string project_pointer(std::string_view target_name, std::string_view handoff_path);

// The four lines for the clipboard, joined by line feeds, without a final one.
std::string clipboard_text(std::string_view root, std::size_t conversation_count);

}  // namespace qv::handoff
