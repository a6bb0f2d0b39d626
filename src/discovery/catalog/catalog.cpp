/*
 * Loads the tool catalog from a JSON file into definitions ordered by case-folded name, and
 * indexes a list of definitions by id. load_catalog checks that the file can be reached, reads it
 * with a size cap, parses it, requires a top-level array and builds each element through
 * ToolDefinition::from_dict, so one bad element fails the whole load. catalog_by_id works on any
 * list, not only a loaded one.
 */
#include "discovery/catalog/catalog.h"

#include <algorithm>
#include <system_error>

#include "core/errors.h"
#include "core/fs/files.h"
#include "core/json/parse.h"
#include "core/resources.h"
#include "core/text/unicode.h"

namespace qv {

std::filesystem::path CATALOG_PATH() { return resource_path("catalog.json"); }

std::vector<ToolDefinition> load_catalog(const std::filesystem::path& path) {
    const std::filesystem::path source = path.empty() ? CATALOG_PATH() : path;
    std::error_code ec;
    // The size is not used. The call only makes a missing or unreachable file throw
    // filesystem_error here, before read_file could report it as a ValueError.
    [[maybe_unused]] const auto size = std::filesystem::file_size(source, ec);
    if (ec) throw std::filesystem::filesystem_error("Cannot read the tool catalog", source, ec);
    auto bytes = fs::read_file(source, MAX_CATALOG_BYTES);
    if (!bytes)
        throw ValueError("Cannot read the tool catalog " + fs::path_text(source) + ": " +
                         bytes.error().message);
    auto parsed = json::parse(bytes.value());
    if (!parsed) throw ValueError("Tool catalog is not valid JSON: " + parsed.error().message);
    if (!parsed.value().is_array()) throw ValueError("Tool catalog must be a JSON array");

    // Each definition is paired with its name folded once, so the sort does not fold names on
    // every comparison.
    struct Entry {
        std::string key;
        ToolDefinition definition;
    };
    std::vector<Entry> entries;
    entries.reserve(parsed.value().as_array().size());
    for (const json::Value& item : parsed.value().as_array()) {
        ToolDefinition definition = ToolDefinition::from_dict(item);
        entries.push_back({text::casefold(definition.name), std::move(definition)});
    }
    // Stable sorting keeps file order for names that fold alike, such as "Cline" and "cline".
    std::stable_sort(entries.begin(), entries.end(),
                     [](const Entry& a, const Entry& b) { return a.key < b.key; });

    std::vector<ToolDefinition> out;
    out.reserve(entries.size());
    for (auto& entry : entries) out.push_back(std::move(entry.definition));
    return out;
}

std::unordered_map<std::string, ToolDefinition> catalog_by_id(
    const std::vector<ToolDefinition>& tools) {
    std::unordered_map<std::string, ToolDefinition> out;
    out.reserve(tools.size());
    // insert_or_assign, unlike insert, lets the later of two entries with the same id win.
    for (const ToolDefinition& tool : tools) out.insert_or_assign(tool.id, tool);
    return out;
}

}  // namespace qv
