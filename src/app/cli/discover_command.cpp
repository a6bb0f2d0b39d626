/*
 * Implements the discover subcommand. It resolves the named catalog tool and, when --cache is
 * given, backs the discovery service with that cache file. It then runs discovery with the --max
 * limit and a list that collects skipped oversized files, and prints the records as indented JSON.
 * The options are function-local statics because the capture-less callback reads them after CLI11
 * has parsed into them. The oversized list is always collected; --oversize only decides whether it
 * is printed.
 */
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/cli/catalog_tool.h"
#include "app/cli/command.h"
#include "core/fs/files.h"
#include "core/json/write.h"
#include "discovery/cache/discovery_cache.h"
#include "discovery/service/conversation_discovery_service.h"

namespace qv::cli {

namespace {

// Describes both output shapes the callback below can print: a bare array, or an object with the
// array and the skipped paths.
constexpr const char* DISCOVER_HELP =
    "Read one catalog tool's local histories (its data hints) and print the conversations "
    "found, newest first, as an indented JSON array of conversation records. With --oversize "
    "the output is instead one object: {\"conversations\": [...], \"oversize\": [paths of files "
    "skipped for being larger than 96 MiB]}. Tool stores are only read, never written.";

}  // namespace

void add_discover_command(CLI::App& app) {
    auto* cmd = app.add_subcommand("discover", DISCOVER_HELP);
    static std::string tool_id;
    static std::int64_t max_conversations = discovery::DEFAULT_MAX_CONVERSATIONS;
    static bool list_oversize = false;
    static std::string catalog_file;
    static std::string cache_file;
    cmd->add_option("tool", tool_id, "Catalog id of the tool (see `quenvarro catalog`)")
        ->required();
    cmd->add_option("--max", max_conversations, "Most conversations to print")
        ->capture_default_str();
    cmd->add_flag("--oversize", list_oversize,
                  "Print an object with the conversations and the skipped oversized files");
    cmd->add_option("--catalog", catalog_file, "Catalog file to read instead of the shipped one");
    cmd->add_option("--cache", cache_file,
                    "Discovery cache file to use and update (default: none, every file is read)");
    cmd->callback([] {
        const DetectedTool tool = catalog_tool(tool_id, catalog_file);
        // Stays null when --cache is absent, so the service is built with no cache.
        std::shared_ptr<discovery::DiscoveryCache> cache;
        if (!cache_file.empty()) {
            cache = std::make_shared<discovery::DiscoveryCache>(fs::path_from_text(cache_file));
        }
        discovery::ConversationDiscoveryService service(cache);
        std::vector<std::filesystem::path> oversize;
        discovery::DiscoveryOptions options;
        options.max_conversations = max_conversations;
        // Points at a local that outlives the discover call, so the skipped paths are still there
        // after it returns.
        options.oversize = &oversize;
        json::Array conversations;
        for (const Conversation& c : service.discover(tool, options)) {
            conversations.push_back(c.to_dict());
        }
        // Without the flag the collected oversized paths are dropped and only the array is
        // printed.
        if (!list_oversize) {
            print_line(json::write_indented(json::Value(std::move(conversations)), 2));
            return;
        }
        json::Array skipped;
        // Paths go through fs::path_text, the same text form the other commands print.
        for (const std::filesystem::path& path : oversize) skipped.push_back(fs::path_text(path));
        json::Object out;
        // The object's keys are written in this order: conversations first, then oversize.
        out.append_unchecked("conversations", std::move(conversations));
        out.append_unchecked("oversize", std::move(skipped));
        print_line(json::write_indented(json::Value(std::move(out)), 2));
    });
}

}  // namespace qv::cli
