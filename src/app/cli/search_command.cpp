/*
 * Adds the search subcommand. It opens the message index at its default path and fills it by
 * discovering every installed tool's conversations when it is empty or --refresh is given. It then
 * searches the index and prints the hits either as two-line text blocks or as the JSON object that
 * OUTPUT_HELP describes. discover_everything walks the detector's scan through the discovery
 * cache, and marked_snippet brackets a hit's matched spans for the text form.
 */
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/cli/command.h"
#include "core/fs/files.h"
#include "core/json/write.h"
#include "core/text/unicode.h"
#include "discovery/cache/discovery_cache.h"
#include "discovery/catalog/catalog.h"
#include "discovery/detection/installed_tool_detector.h"
#include "discovery/service/conversation_discovery_service.h"
#include "search/message_index.h"

namespace qv::cli {

namespace {

constexpr const char* OUTPUT_HELP =
    "The index lives in the program's state folder (search-index.sqlite and "
    "search-index-2.sqlite) and holds the "
    "messages of every conversation discovered, secrets masked. When it is empty (or with "
    "--refresh) the installed tools' histories are discovered first, through the discovery "
    "cache, and the index is brought up to date. Every word of QUERY must occur in one "
    "message; the last word also matches as the start of a longer one. Output: one block per "
    "conversation, most recently changed first, or with --json an object {\"conversations\": "
    "[{\"id\", \"record_uid\", \"title\", \"source_tool_id\", \"updated_at\", \"hits\", "
    "\"first_message\", \"best_message\", \"snippet\", \"matched\"}], \"more\": bool}.";

// Every installed tool's conversations, through the discovery cache.
std::vector<Conversation> discover_everything(const std::string& catalog_file) {
    // Read from the catalog file given, then scanned once for every tool it names.
    InstalledToolDetector detector(load_catalog(catalog_file));
    // One cache object is shared by the service for every tool in the loop below.
    auto cache =
        std::make_shared<discovery::DiscoveryCache>(discovery::DiscoveryCache::default_path());
    discovery::ConversationDiscoveryService service(cache);
    std::vector<Conversation> all;
    for (const DetectedTool& tool : detector.scan()) {
        // Tools that are absent, or that keep no local history, contribute nothing.
        if (!tool.installed || !tool.supports_local_history()) continue;
        for (Conversation& c : service.discover(tool, discovery::DiscoveryOptions{})) {
            all.push_back(std::move(c));
        }
    }
    return all;
}

// The snippet with its matched words in brackets, for a terminal.
std::string marked_snippet(const search::ConversationHit& hit) {
    // Marks are taken as sorted, non-overlapping [begin, end) byte ranges inside the snippet, and
    // the text between them is copied as is. For example, "find the cat" with the mark (5, 8)
    // becomes "find [the] cat".
    std::string out;
    std::size_t at = 0;
    for (const auto& [begin, end] : hit.marks) {
        out.append(hit.snippet, at, begin - at);
        out += '[';
        out.append(hit.snippet, begin, end - begin);
        out += ']';
        at = end;
    }
    // The tail after the last mark, or the whole snippet when there are no marks.
    out.append(hit.snippet, at);
    return out;
}

}  // namespace

void add_search_command(CLI::App& app) {
    auto* cmd = app.add_subcommand(
        "search", "Search the text of every message of the discovered conversations");
    cmd->footer(OUTPUT_HELP);
    // Static so the option bindings stay valid until the callback runs after parse.
    static std::string query;
    static std::string tool_id;
    static std::size_t limit = 20;
    static bool as_json = false;
    static bool refresh = false;
    static std::string catalog_file;
    cmd->add_option("query", query, "Words to find")->required();
    cmd->add_option("--tool", tool_id, "Only this catalog tool's conversations");
    // Accepts 1 to 100000, and the help text shows the default of 20.
    cmd->add_option("--limit", limit, "Most conversations to print")
        ->capture_default_str()
        ->check(CLI::Range(std::size_t{1}, std::size_t{100000}));
    cmd->add_flag("--json", as_json, "Print JSON instead of text");
    cmd->add_flag("--refresh", refresh, "Discover the installed tools' histories first");
    cmd->add_option("--catalog", catalog_file, "Catalog file to read instead of the shipped one");
    cmd->callback([] {
        search::MessageIndex index(search::MessageIndex::default_path());
        // Discovery runs only here, so a search over a filled index never rescans the tools unless
        // --refresh is given.
        if (refresh || index.conversation_count() == 0) {
            index.update(discover_everything(catalog_file), true);
        }
        const search::SearchResult result =
            index.search(query, {.tool_id = tool_id, .limit = limit});
        if (as_json) {
            json::Array items;
            for (const search::ConversationHit& hit : result.conversations) {
                json::Object o;
                // Keys go in the order OUTPUT_HELP documents.
                o.append_unchecked("id", hit.id);
                o.append_unchecked("record_uid", hit.record_uid);
                o.append_unchecked("title", hit.title);
                o.append_unchecked("source_tool_id", hit.source_tool_id);
                o.append_unchecked("updated_at", hit.updated_at);
                // The counts are widened to the signed 64-bit integer that the JSON values take.
                o.append_unchecked("hits", static_cast<std::int64_t>(hit.hits));
                o.append_unchecked("first_message", static_cast<std::int64_t>(hit.first_message));
                o.append_unchecked("best_message", static_cast<std::int64_t>(hit.best_message));
                o.append_unchecked("snippet", hit.snippet);
                json::Array matched;
                for (const auto& [begin, end] : hit.marks) {
                    // Each mark's text in mark order, so "matched" lines up with the ranges
                    // marked_snippet brackets.
                    matched.push_back(hit.snippet.substr(begin, end - begin));
                }
                o.append_unchecked("matched", std::move(matched));
                items.push_back(std::move(o));
            }
            json::Object out;
            out.append_unchecked("conversations", std::move(items));
            out.append_unchecked("more", result.more);
            print_line(json::write_indented(json::Value(std::move(out)), 2));
            return;
        }
        std::string out;
        for (const search::ConversationHit& hit : result.conversations) {
            // The first line of a block gives the title, tool, hit count (singular for exactly
            // one) and last change.
            out += hit.title + "  (" + hit.source_tool_id + ", " + std::to_string(hit.hits) +
                   (hit.hits == 1 ? " message" : " messages") + ", " + hit.updated_at + ")\n";
            // best_message is zero-based, so the message at index 0 prints as "message 1".
            out += "  id " + hit.id + ", message " + std::to_string(hit.best_message + 1) + ": " +
                   marked_snippet(hit) + "\n";
        }
        if (result.more) out += "(more conversations match; raise --limit)\n";
        // Every line built above ends in '\n', and so does this fallback, so the pop_back below
        // always removes one line end, which print_line then adds back.
        if (out.empty()) out = "No message matches.\n";
        out.pop_back();
        print_line(out);
    });
}

}  // namespace qv::cli
