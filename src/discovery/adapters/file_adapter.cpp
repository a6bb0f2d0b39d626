#include "discovery/adapters/file_adapter.h"

#include <algorithm>
#include <optional>

#include "core/fs/files.h"
#include "discovery/adapters/file_walk.h"
#include "discovery/adapters/generic_sqlite_adapter.h"
#include "discovery/cache/dedup.h"
#include "discovery/cache/discovery_cache.h"
#include "discovery/extraction/file_status.h"
#include "discovery/extraction/files.h"

namespace qv::discovery {

std::vector<Conversation> FileAdapter::discover(const DetectedTool& tool,
                                                const DiscoveryOptions& options,
                                                DiscoveryCache* cache) const {
    const std::int64_t max = options.max_conversations;
    WalkOptions walk;
    walk.suffixes = transcript_suffixes();
    walk.prune_session_workdirs = prune_session_workdirs();
    walk.oversize = options.oversize;
    const std::vector<std::filesystem::path> paths =
        detail::iter_files(detail::expanded_roots(tool), walk);

    auto report = [&options](const std::filesystem::path& path) {
        if (options.progress) options.progress(fs::path_text(path));
    };
    std::vector<Conversation> found;
    for (const std::filesystem::path& path : paths) {
        const auto collected = static_cast<std::int64_t>(found.size());
        if (collected >= max) break;
        if (is_sqlite_store(path)) {
            // A store's own modification time says nothing about the data in
            // its write-ahead log, so stores are read afresh every time.
            report(path);
            for (Conversation& c :
                 GenericSQLiteAdapter().discover_database(path, tool, max - collected)) {
                found.push_back(std::move(c));
            }
            continue;
        }
        std::optional<FileStatus> status;
        if (cache != nullptr) {
            status = file_status(path);
            if (status) {
                DiscoveryCache::Lookup hit = cache->lookup(path, *status, tool);
                if (hit.hit) {
                    if (hit.conversation) found.push_back(std::move(*hit.conversation));
                    continue;
                }
            }
        }
        report(path);
        std::optional<Conversation> conversation = detail::file_to_conversation(path, tool);
        if (cache != nullptr && status) cache->store(path, *status, tool, conversation);
        if (conversation) found.push_back(std::move(*conversation));
    }
    found = detail::deduplicate(std::move(found));
    if (static_cast<std::int64_t>(found.size()) > max) {
        found.resize(static_cast<std::size_t>(std::max<std::int64_t>(max, 0)));
    }
    return found;
}

std::span<const std::string_view> ClaudeAdapter::transcript_suffixes() const {
    return TRANSCRIPT_SUFFIXES;
}
bool ClaudeAdapter::prune_session_workdirs() const { return true; }

std::span<const std::string_view> CodexAdapter::transcript_suffixes() const {
    return TRANSCRIPT_SUFFIXES;
}
bool CodexAdapter::prune_session_workdirs() const { return true; }

std::span<const std::string_view> GitHubCopilotAdapter::transcript_suffixes() const {
    return TRANSCRIPT_SUFFIXES;
}
bool GitHubCopilotAdapter::prune_session_workdirs() const { return true; }

}  // namespace qv::discovery
