#pragma once

#include <optional>
#include <string>

#include "core/json/value.h"
#include "discovery/adapters/sqlite_database.h"

// Reading the values of the tools' stores.
namespace qv::discovery::stores {

// The JSON in column `index` of the current row (text or binary), or none
// when it is null, larger than a history file may be (MAX_FILE_BYTES) or
// no JSON.
std::optional<json::Value> json_column(const sqlite::Statement& row, int index);

// The text in column `index`, or "" when it is null or no text.
std::string text_column(const sqlite::Statement& row, int index);

}  // namespace qv::discovery::stores
