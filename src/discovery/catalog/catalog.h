#pragma once

#include <filesystem>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/models/tool_definition.h"

namespace qv {

// The shipped catalog, "catalog.json" among the program's data files.
std::filesystem::path CATALOG_PATH();

// The largest catalog file read.
constexpr std::size_t MAX_CATALOG_BYTES = 16 * 1024 * 1024;

// Reads a catalog (CATALOG_PATH() when `path` is empty) and returns its
// definitions ordered by case-folded name, stably. A missing or unreadable
// file throws std::filesystem::filesystem_error; text that is no JSON throws
// ValueError; a bad element throws the record's error.
std::vector<ToolDefinition> load_catalog(const std::filesystem::path& path = {});

// Definitions by id; a later entry with the same id replaces an earlier one.
std::unordered_map<std::string, ToolDefinition> catalog_by_id(
    const std::vector<ToolDefinition>& tools);

}  // namespace qv
