/*
 * Reads JSON values kept per key in a SQLite table named ItemTable. item fetches and decodes one
 * key's value. extension_state digs one member out of such an object, and parses it again when it
 * is stored as JSON text. has_item checks the table's columns before looking for the key.
 */
#include "discovery/stores/vscode_items.h"

#include "core/json/parse.h"
#include "discovery/extraction/files.h"
#include "discovery/stores/store_values.h"

namespace qv::discovery::stores {

std::optional<json::Value> item(const Store& store, std::string_view key) {
    sqlite::Statement row = store.db().prepare("SELECT value FROM ItemTable WHERE key = ?");
    row.bind(1, key);
    if (!row.step()) return std::nullopt;
    return json_column(row, 0);
}

std::optional<json::Value> extension_state(const Store& store, std::string_view extension,
                                           std::string_view member) {
    std::optional<json::Value> state = item(store, extension);
    if (!state || !state->is_object()) return std::nullopt;
    const json::Value* value = state->find(member);
    if (value == nullptr) return std::nullopt;
    if (!value->is_text()) return *value;
    // Text members longer than MAX_FILE_BYTES give none before any parsing, so an oversized string
    // never reaches the parser.
    if (value->as_text().size() > static_cast<std::size_t>(MAX_FILE_BYTES)) return std::nullopt;
    auto parsed = json::parse(value->as_text());
    if (!parsed) return std::nullopt;
    return std::move(parsed.value());
}

bool has_item(const Store& store, std::string_view key) {
    // The column check runs first, so a store lacking ItemTable or its key and value columns gives
    // false without the query being prepared.
    if (!store.has_columns("ItemTable", {"key", "value"})) return false;
    sqlite::Statement row = store.db().prepare("SELECT 1 FROM ItemTable WHERE key = ? LIMIT 1");
    row.bind(1, key);
    return row.step();
}

}  // namespace qv::discovery::stores
