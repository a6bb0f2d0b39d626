#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

#include "discovery/adapters/base_adapter.h"

namespace qv::discovery {

// Reads stores with a "sessions" and a "messages" table (the Hermes agent's
// "state.db", and tools with the same layout), most recently updated
// sessions first. A store it cannot read that way is read by the generic
// SQLite reader; when no store gives anything, the tool's hints are walked
// like the general file adapter does.
class HermesAdapter : public BaseAdapter {
  public:
    std::vector<Conversation> discover(const DetectedTool& tool, const DiscoveryOptions& options,
                                       DiscoveryCache* cache) const override;
};

namespace detail {

// `_read_hermes`: at most `limit` sessions of one store, as conversations.
// Empty when the store lacks the tables or the required columns. Throws
// sqlite::SqliteError or std::filesystem::filesystem_error when the store
// cannot be read.
std::vector<Conversation> read_hermes(const std::filesystem::path& path, const DetectedTool& tool,
                                      std::int64_t limit);

}  // namespace detail

}  // namespace qv::discovery
