/*
 * Turns a column of the current row into JSON or text, treating null and other kinds of value as
 * absent or "".
 */
#include "discovery/stores/store_values.h"

#include "core/json/parse.h"
#include "discovery/extraction/files.h"

namespace qv::discovery::stores {

std::optional<json::Value> json_column(const sqlite::Statement& row, int index) {
    if (row.is_null(index)) return std::nullopt;
    const json::Value value = row.value(index);
    // Only text values are parsed; any other kind gives none.
    if (!value.is_text()) return std::nullopt;
    // A value no history file could be is cut like one.
    if (value.as_text().size() > static_cast<std::size_t>(MAX_FILE_BYTES)) return std::nullopt;
    auto parsed = json::parse(value.as_text());
    if (!parsed) return std::nullopt;
    return std::move(parsed.value());
}

std::string text_column(const sqlite::Statement& row, int index) {
    if (row.is_null(index)) return {};
    const json::Value value = row.value(index);
    return value.is_text() ? value.as_text() : std::string();
}

}  // namespace qv::discovery::stores
