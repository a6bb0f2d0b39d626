/*
 * Checks the shipped tool catalog at three levels: its raw JSON text, the ToolDefinition list that
 * load_catalog builds from it, and a detector scan over that list. raw_catalog reads the file at
 * CATALOG_PATH() up to MAX_CATALOG_BYTES, parses it strictly and returns the top-level array. The
 * first test checks that array entry by entry against the shared KINDS, ADAPTERS, FIELDS and
 * LIST_FIELDS sets. The other two tests see the catalog only after conversion. A key added to the
 * catalog but not to FIELDS fails every entry that carries it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>
#include <string>

#include "core/fs/files.h"
#include "core/json/parse.h"
#include "core/models/convert.h"
#include "core/text/unicode.h"
#include "discovery/catalog/catalog.h"
#include "discovery/detection/installed_tool_detector.h"
#include "discovery/detection/memory_registry.h"
#include "discovery/detection/path_expansion.h"

namespace qv {
namespace {

const std::set<std::string> KINDS{"ide",   "cli",    "agent",    "extension", "cloud",
                                  "model", "manual", "platform", "terminal"};
const std::set<std::string> ADAPTERS{"claude",        "codex",         "github-copilot",
                                     "hermes",        "vscode-family", "jetbrains",
                                     "generic-jsonl", "generic",       "universal"};
const std::set<std::string> FIELDS{"id",
                                   "name",
                                   "kind",
                                   "vendor",
                                   "website",
                                   "executable_names",
                                   "command_names",
                                   "uninstall_patterns",
                                   "path_hints",
                                   "data_hints",
                                   "adapter",
                                   "launch_args",
                                   "supports_local_history",
                                   "notes"};
// Each of these keys must be present on every entry as an array whose items are non-empty text
// equal to its own trimmed form, so " git" or "" fails.
const char* const LIST_FIELDS[] = {"executable_names", "command_names", "uninstall_patterns",
                                   "path_hints",       "data_hints",    "launch_args"};

json::Array raw_catalog() {
    auto bytes = fs::read_file(CATALOG_PATH(), MAX_CATALOG_BYTES);
    // A throw is used here, not ASSERT, because gtest's ASSERT macros work only in functions
    // returning void; the uncaught exception still fails the calling test.
    if (!bytes) throw std::runtime_error(bytes.error().message);
    // UTF-8 without a byte-order mark, strictly valid JSON.
    EXPECT_FALSE(bytes.value().starts_with("\xEF\xBB\xBF"));
    // Strict mode makes the test fail on input that a lenient parse might accept, so the shipped
    // file stays plain JSON.
    auto parsed = json::parse(bytes.value(), json::ParseMode::strict);
    if (!parsed) throw std::runtime_error(parsed.error().message);
    return parsed.value().as_array();
}

TEST(ShippedCatalog, EveryEntryHoldsToTheRoundTripRules) {
    const json::Array entries = raw_catalog();
    // The entry count must stay within a fixed window, so adding or dropping many entries at once
    // fails here until the bounds are changed.
    EXPECT_GE(entries.size(), 120u);
    EXPECT_LE(entries.size(), 137u);
    std::set<std::string> ids;
    for (const json::Value& entry : entries) {
        ASSERT_TRUE(entry.is_object());
        const json::Object& object = entry.as_object();
        // A label for failure messages; "?" keeps messages readable for an entry without an id,
        // and convert::text is used because the id is not yet known to be text.
        const std::string where = object.find("id") ? convert::text(*object.find("id")) : "?";
        for (const auto& [key, value] : object)
            EXPECT_TRUE(FIELDS.contains(key)) << where << ": " << key;
        for (const char* field : {"id", "name", "kind", "adapter"}) {
            const json::Value* value = object.find(field);
            // ASSERT ends the test at the first entry missing a required text field, which the
            // dereferences of find("id"), "kind" and "adapter" further down depend on.
            ASSERT_TRUE(value && value->is_text()) << where << ": " << field;
            EXPECT_FALSE(text::is_blank(value->as_text())) << where << ": " << field;
        }
        for (const char* field : {"vendor", "website", "notes"}) {
            const json::Value* value = object.find(field);
            EXPECT_TRUE(value == nullptr || value->is_text()) << where << ": " << field;
        }
        for (const char* field : LIST_FIELDS) {
            const json::Value* value = object.find(field);
            ASSERT_TRUE(value && value->is_array()) << where << ": " << field;
            for (const json::Value& item : value->as_array()) {
                ASSERT_TRUE(item.is_text()) << where << ": " << field;
                EXPECT_EQ(text::trim(item.as_text()), item.as_text()) << where << ": " << field;
                EXPECT_FALSE(item.as_text().empty()) << where << ": " << field;
            }
        }
        const json::Value* history = object.find("supports_local_history");
        ASSERT_TRUE(history && history->is_bool()) << where;
        // set::insert reports false in second when the id was already seen, so the second entry
        // with a repeated id fails and is named.
        EXPECT_TRUE(ids.insert(object.find("id")->as_text()).second) << "repeated id " << where;
        EXPECT_TRUE(KINDS.contains(object.find("kind")->as_text())) << where;
        EXPECT_TRUE(ADAPTERS.contains(object.find("adapter")->as_text())) << where;
    }
}

TEST(ShippedCatalog, LoadsAndSurvivesItsDictionaryForm) {
    const std::vector<ToolDefinition> catalog = load_catalog();
    ASSERT_FALSE(catalog.empty());
    for (const ToolDefinition& tool : catalog) {
        // Converting to a dictionary and back must give an equal definition; a field that to_dict
        // drops or from_dict misreads shows up here, named by the tool's id.
        EXPECT_EQ(ToolDefinition::from_dict(tool.to_dict()), tool) << tool.id;
        // A source offered for its history must say where the history is.
        if (tool.supports_local_history) {
            EXPECT_FALSE(tool.data_hints.empty()) << tool.id;
        }
        // Tools that need no installation carry nothing to look for.
        if (tool.kind == "model") {
            EXPECT_TRUE(tool.uninstall_patterns.empty() && tool.command_names.empty()) << tool.id;
        }
    }
    // With a strict less-than, is_sorted accepts equal neighbours, so two names that fold alike
    // may sit in either order.
    EXPECT_TRUE(std::is_sorted(catalog.begin(), catalog.end(),
                               [](const ToolDefinition& a, const ToolDefinition& b) {
                                   return text::casefold(a.name) < text::casefold(b.name);
                               }));
}

TEST(ShippedCatalog, ScansWithAnEmptyRegistry) {
    const std::vector<ToolDefinition> catalog = load_catalog();
    // The empty in-memory registry makes detection find nothing in any registry, so the result
    // depends only on the catalog and what else the detector checks.
    InstalledToolDetector detector(catalog, std::make_shared<MemoryRegistry>());
    const std::vector<DetectedTool> results = detector.scan();
    // The scan must give exactly one result per catalog entry, found or not.
    ASSERT_EQ(results.size(), catalog.size());
    // Each result's status must be exactly one of these five strings, so a new status text fails
    // until it is added here.
    const std::set<std::string> statuses{"Yüklü", "Eklenti yüklü",
                                         "Yüklü veya daha önce kullanılmış",
                                         "Bulut/model — yerel kurulum gerektirmez", "Bulunamadı"};
    for (const DetectedTool& tool : results)
        EXPECT_TRUE(statuses.contains(tool.status)) << tool.id();
}

}  // namespace
}  // namespace qv
