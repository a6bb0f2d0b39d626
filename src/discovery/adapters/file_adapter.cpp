/*
 * Runs the walk-and-read discovery shared by the file-based adapters. The walk lists candidate
 * files newest first, and SourceReading reads them until either the count or the source cap is
 * reached. Duplicate sessions are merged before the final cut. Subclasses only choose the suffixes
 * and whether session work folders are pruned.
 */
#include "discovery/adapters/file_adapter.h"

#include <algorithm>
#include <limits>

#include "discovery/adapters/file_walk.h"
#include "discovery/adapters/source_reading.h"
#include "discovery/cache/dedup.h"

namespace qv::discovery {

std::vector<Conversation> FileAdapter::discover(const DetectedTool& tool,
                                                const DiscoveryOptions& options,
                                                DiscoveryCache* cache) const {
    const std::int64_t max = options.max_conversations;
    WalkOptions walk;
    walk.suffixes = transcript_suffixes();
    walk.prune_session_workdirs = prune_session_workdirs();
    walk.oversize = options.oversize;
    // Every candidate comes back, newest first: the limit applies to the
    // sources read, and the files of a session kept in several files count
    // once, with the first of them met.
    walk.max_files = std::numeric_limits<std::size_t>::max();
    const std::vector<std::filesystem::path> paths =
        detail::iter_files(detail::expanded_roots(tool), walk);

    SourceReading reading(tool, options, cache);
    for (const std::filesystem::path& path : paths) {
        const auto collected = static_cast<std::int64_t>(reading.collected());
        // With max 250 and 240 already collected, the next read may add at most 10. With max 0 or
        // less, the loop breaks before any read.
        if (collected >= max || reading.sources_read() >= MAX_SOURCES_READ) break;
        reading.read(path, max - collected);
    }
    // A file or store with several sessions keeps each of them.
    std::vector<Conversation> found = detail::deduplicate_sessions(reading.finish());
    // Cuts to max after deduplication, whatever finish() returned.
    keep_at_most(found, max);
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

std::span<const std::string_view> JetBrainsAdapter::transcript_suffixes() const {
    // Built once on the first call and kept for the life of the process, so the returned span
    // stays valid.
    static const std::vector<std::string_view> SUFFIXES = [] {
        std::vector<std::string_view> all(TEXT_SUFFIXES.begin(), TEXT_SUFFIXES.end());
        all.insert(all.end(), SQLITE_SUFFIXES.begin(), SQLITE_SUFFIXES.end());
        all.push_back(".xml");
        return all;
    }();
    return SUFFIXES;
}

}  // namespace qv::discovery
