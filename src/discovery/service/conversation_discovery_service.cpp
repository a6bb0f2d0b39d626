#include "discovery/service/conversation_discovery_service.h"

#include <algorithm>
#include <optional>
#include <unordered_set>

#include "discovery/adapters/file_adapter.h"
#include "discovery/adapters/file_walk.h"
#include "discovery/adapters/hermes_adapter.h"
#include "discovery/cache/dedup.h"
#include "discovery/cache/discovery_cache.h"
#include "discovery/extraction/files.h"
#include "discovery/formats/registry.h"
#include "discovery/formats/shape_probe.h"
#include "discovery/stores/store_registry.h"

namespace qv::discovery {

ConversationDiscoveryService::ConversationDiscoveryService(std::shared_ptr<DiscoveryCache> cache)
    : cache_(std::move(cache)) {
    const auto general = std::make_shared<const FileAdapter>();
    adapters_ = {
        {"claude", std::make_shared<const ClaudeAdapter>()},
        {"codex", std::make_shared<const CodexAdapter>()},
        {"hermes", std::make_shared<const HermesAdapter>()},
        {"github-copilot", std::make_shared<const GitHubCopilotAdapter>()},
        {"vscode-family", std::make_shared<const VSCodeFamilyAdapter>()},
        {"jetbrains", std::make_shared<const JetBrainsAdapter>()},
        {"generic-jsonl", general},
        {"generic", general},
        {"universal", general},
    };
}

const BaseAdapter& ConversationDiscoveryService::adapter(std::string_view name) const {
    auto it = adapters_.find(std::string(name));
    if (it == adapters_.end()) it = adapters_.find("generic");
    return *it->second;
}

std::vector<Conversation> ConversationDiscoveryService::discover(const DetectedTool& tool,
                                                                 const DiscoveryOptions& options) {
    std::vector<Conversation> found;
    try {
        found = adapter(tool.adapter()).discover(tool, options, cache_.get());
    } catch (...) {
        // What was read before the failure is worth keeping for next time.
        if (cache_) cache_->save_in_background();
        throw;
    }
    // The caller has the conversations before the cache file is written.
    if (cache_) cache_->save_in_background();
    // Texts compare character by character; "" is below every other text,
    // so conversations without a time end up last.
    std::stable_sort(found.begin(), found.end(), [](const Conversation& a, const Conversation& b) {
        return a.updated_at > b.updated_at;
    });
    return found;
}

std::vector<Conversation> ConversationDiscoveryService::import_files(
    const std::vector<std::filesystem::path>& paths, const DetectedTool& tool,
    const FileCallback& gave_nothing) const {
    std::vector<Conversation> result;
    std::unordered_set<std::string> ordinary_seen;
    auto add_ordinary = [&](Conversation c) {
        if (ordinary_seen.insert(detail::session_key(c)).second) {
            result.push_back(std::move(c));
        }
    };
    // Sources kept in several files are read once, whichever of their files
    // comes first.
    std::unordered_set<std::string> sources_read;
    for (const std::filesystem::path& path : paths) {
        std::size_t gave = 0;
        if (is_sqlite_store(path)) {
            // A store a reader knows belongs to its tool, as a file does.
            std::vector<Conversation> read = stores::read_store(
                path, tool, MAX_IMPORTED_STORE_CONVERSATIONS, /*attribute_to_reader=*/true);
            gave = read.size();
            for (Conversation& c : read) add_ordinary(std::move(c));
        } else if (std::optional<std::vector<Conversation>> exported =
                       detail::legacy_export_from_json_file(path)) {
            // Copies the program wrote itself: kept exactly, repeats included.
            gave = exported->size();
            for (Conversation& c : *exported) result.push_back(std::move(c));
        } else {
            const std::optional<formats::ShapeProbe> probe = formats::ShapeProbe::of_file(path);
            std::optional<formats::Source> source;
            if (probe) source = formats::FormatRegistry::shipped().recognise(*probe);
            if (source) {
                // A format a reader knows belongs to its tool, whatever
                // source the caller named.
                if (!sources_read.insert(formats::path_key(source->path)).second) continue;
                std::vector<Conversation> read =
                    source->reader->read(*source, formats::attributed_tool(*source));
                gave = read.size();
                for (Conversation& c : read) add_ordinary(std::move(c));
            } else if (std::optional<Conversation> c =
                           formats::generic_conversation(path, probe, tool)) {
                gave = 1;
                add_ordinary(std::move(*c));
            }
        }
        if (gave == 0 && gave_nothing) gave_nothing(path);
    }
    return result;
}

}  // namespace qv::discovery
