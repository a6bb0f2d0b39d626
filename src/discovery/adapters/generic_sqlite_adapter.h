#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

#include "core/models/conversation.h"
#include "core/models/detected_tool.h"

namespace qv::discovery {

// Bounds of one read of a store.
inline constexpr std::int64_t MAX_ITEM_TABLE_ROWS = 1'000;
inline constexpr std::size_t MAX_MESSAGE_TABLES = 100;
inline constexpr std::int64_t MAX_SESSION_ROWS = 5'000;

// Reads chats out of any SQLite store: the key-value table "ItemTable" of
// the VS Code family ("state.vscdb"), whose chat-related keys hold JSON, and
// tables of their own that have a content and a session column, one
// conversation per session. Stateless.
class GenericSQLiteAdapter {
  public:
    // At most `max_conversations` conversations of the store at `path`
    // (opened strictly read-only; nothing beside it changes), without
    // duplicates. Never throws for a locked, corrupt, foreign or vanished
    // file: such a store yields nothing, as does a table whose queries fail.
    // Ids and source paths use the path as given.
    std::vector<Conversation> discover_database(const std::filesystem::path& path,
                                                const DetectedTool& tool,
                                                std::int64_t max_conversations) const;
};

}  // namespace qv::discovery
