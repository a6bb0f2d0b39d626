#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "core/models/conversation.h"
#include "core/models/detected_tool.h"
#include "discovery/stores/store_reader.h"

namespace qv::discovery::stores {

// The readers of the tools' own stores, asked in turn whether they know a
// store; the first that does reads it. A store none of them knows is left
// to the generic SQLite rules, exactly as they read it.
class StoreRegistry {
  public:
    StoreRegistry();
    ~StoreRegistry();
    StoreRegistry(const StoreRegistry&) = delete;
    StoreRegistry& operator=(const StoreRegistry&) = delete;

    static const StoreRegistry& shipped();

    const StoreReader* recognise(const Store& store) const;

    const std::vector<std::unique_ptr<StoreReader>>& readers() const noexcept { return readers_; }

  private:
    std::vector<std::unique_ptr<StoreReader>> readers_;
};

// The conversations of a store a reader knows (opened in place, nothing
// beside it created or changed), attributed to `tool`, or to the reader's
// own tool when `attribute_to_reader`; none when no reader knows the store
// or it cannot be opened. A store that breaks while it is read yields
// nothing. Never throws.
std::optional<std::vector<Conversation>> read_known_store(const std::filesystem::path& path,
                                                          const DetectedTool& tool,
                                                          std::int64_t limit,
                                                          bool attribute_to_reader = false);

// A store read by its reader, else by the generic SQLite rules. Never throws.
std::vector<Conversation> read_store(const std::filesystem::path& path, const DetectedTool& tool,
                                     std::int64_t limit, bool attribute_to_reader = false);

}  // namespace qv::discovery::stores
