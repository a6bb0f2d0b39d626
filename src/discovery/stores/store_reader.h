#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/models/conversation.h"
#include "core/models/detected_tool.h"
#include "discovery/adapters/sqlite_database.h"
#include "discovery/formats/format_reader.h"

namespace qv::discovery::stores {

// A tool's store as its reader sees it: the open connection (opened in
// place and read-only by the registry) and the names of its tables.
class Store {
  public:
    Store(const sqlite::Database& db, std::filesystem::path path);

    const sqlite::Database& db() const noexcept { return db_; }
    const std::filesystem::path& path() const noexcept { return path_; }
    bool has_table(std::string_view name) const;
    // Whether `table` exists and has every one of `columns`.
    bool has_columns(std::string_view table, std::initializer_list<std::string_view> columns) const;

  private:
    const sqlite::Database& db_;
    std::filesystem::path path_;
    std::vector<std::string> tables_;
};

// Reads the SQLite store of one tool (or of a family of tools sharing its
// layout). A reader recognises its store from the tables and columns, and
// never throws for a damaged store: what cannot be read is skipped.
class StoreReader {
  public:
    virtual ~StoreReader() = default;

    // The name in each conversation's metadata "format".
    virtual std::string_view format() const = 0;

    virtual bool recognise(const Store& store) const = 0;

    // The tool the store belongs to when it is imported by hand.
    virtual formats::ToolRef tool(const std::filesystem::path& store) const = 0;

    // At most `limit` conversations of the store, attributed to `tool`, the
    // most recently updated first. May throw sqlite::SqliteError.
    virtual std::vector<Conversation> read(const Store& store, const DetectedTool& tool,
                                           std::int64_t limit) const = 0;
};

}  // namespace qv::discovery::stores
