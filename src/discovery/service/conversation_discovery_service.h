#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/models/conversation.h"
#include "core/models/detected_tool.h"
#include "discovery/adapters/base_adapter.h"

namespace qv::discovery {

class DiscoveryCache;

// The one entry point through which conversations are read: a detected
// tool's histories through the adapter its catalog entry names, and files
// picked by hand. Keeps no user state besides the optional cache; meant to
// be held in a std::shared_ptr and used by one background job at a time
// (not safe for concurrent use).
class ConversationDiscoveryService {
  public:
    // Without a cache every discovery parses every file again.
    explicit ConversationDiscoveryService(std::shared_ptr<DiscoveryCache> cache = nullptr);

    // The tool's conversations, most recently updated first (compared as
    // texts; those without `updated_at` last, ties in the adapter's order).
    // The adapter is the one registered under the tool's `adapter` name, the
    // "generic" one for an unknown name. The cache is saved afterwards, also
    // when the adapter throws (its error then reaches the caller); its file
    // is written in the background (DiscoveryCache::save_in_background).
    std::vector<Conversation> discover(const DetectedTool& tool,
                                       const DiscoveryOptions& options = {});

    // Called with each imported file that gave no conversation.
    using FileCallback = std::function<void(const std::filesystem::path& path)>;

    // Conversations from files picked by hand, in the order given: SQLite
    // stores (at most 250 conversations each), the program's older JSON
    // export (its conversations exactly as stored, each kept even when it
    // repeats another), files of a format a reader knows (attributed to
    // that format's tool; a session kept in several files is read once,
    // from whichever of them is given), and other history files, read by
    // the generic rules and attributed to `tool`. Ordinary conversations
    // that repeat an earlier ordinary one are dropped. Files that give
    // nothing are skipped and passed to `gave_nothing`. No cache, no limits
    // besides the per-store one.
    std::vector<Conversation> import_files(const std::vector<std::filesystem::path>& paths,
                                           const DetectedTool& tool,
                                           const FileCallback& gave_nothing = {}) const;

    // The adapter serving an `adapter` name of the catalog.
    const BaseAdapter& adapter(std::string_view name) const;

    const std::shared_ptr<DiscoveryCache>& cache() const noexcept { return cache_; }

  private:
    std::shared_ptr<DiscoveryCache> cache_;
    std::unordered_map<std::string, std::shared_ptr<const BaseAdapter>> adapters_;
};

// The most conversations read from one SQLite store picked by hand.
inline constexpr std::int64_t MAX_IMPORTED_STORE_CONVERSATIONS = 250;

}  // namespace qv::discovery
