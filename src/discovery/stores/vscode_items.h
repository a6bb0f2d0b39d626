#pragma once

#include <optional>
#include <string_view>

#include "core/json/value.h"
#include "discovery/stores/store_reader.h"

// The item table of the stores VS Code and its forks keep (state.vscdb):
// one JSON value per key.
namespace qv::discovery::stores {

// The JSON value of the item `key`, or none when there is none or it is no
// JSON (or larger than a history file may be).
std::optional<json::Value> item(const Store& store, std::string_view key);

// One member of the state an extension keeps in the editor's global store
// (the item keyed by the extension's id, a JSON object of the extension's
// own keys). A member kept as JSON text is parsed. None when the store, the
// item or the member has none.
std::optional<json::Value> extension_state(const Store& store, std::string_view extension,
                                           std::string_view member);

// Whether the store is an item table holding the item `key`.
bool has_item(const Store& store, std::string_view key);

}  // namespace qv::discovery::stores
