#pragma once

#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/value.h"

struct sqlite3;
struct sqlite3_stmt;

namespace qv::sqlite {

// Any failure to open or query a tool's database.
class SqliteError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// A statement with bound values; rows are read column by column.
class Statement {
  public:
    Statement(sqlite3* db, std::string_view sql);
    Statement(Statement&& other) noexcept;
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    Statement& operator=(Statement&&) = delete;
    ~Statement();

    Statement& bind(int index, std::string_view text);
    Statement& bind(int index, std::int64_t number);
    Statement& bind(int index, const json::Value& value);

    // Advances to the next row; false when there is none. Throws SqliteError.
    bool step();

    int column_count() const;
    std::string column_name(int index) const;
    int column_index(std::string_view name) const;  // -1 when absent
    bool is_text(int index) const;
    bool is_null(int index) const;
    // The column's value: integers, floats and texts as such (text that is
    // no valid UTF-8 is repaired), null as null, a binary value as its bytes
    // decoded like a file from another program.
    json::Value value(int index) const;

  private:
    sqlite3_stmt* stmt_ = nullptr;
};

// A tool's SQLite store opened strictly read-only: nothing beside the store
// is created, changed or removed, and committed data in an existing
// write-ahead log is still seen.
//
// - A store in rollback-journal mode is opened with mode=ro and a 2-second
//   busy timeout; SQLite creates no files for such a reader.
// - A store in WAL mode without a "-wal" file is opened immutable: SQLite
//   neither locks it nor creates "-wal" or "-shm" beside it, which a plain
//   read-only connection to a WAL store would do.
// - A store in WAL mode with a "-wal" file is copied, together with the log,
//   into a private temporary folder and read there; even a read-only
//   connection would write to the store's "-shm".
class Database {
  public:
    // Throws SqliteError (also for a file that is no database) or
    // std::filesystem::filesystem_error.
    static Database open_read_only(const std::filesystem::path& path);

    Database(Database&& other) noexcept;
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;
    Database& operator=(Database&&) = delete;
    ~Database();

    Statement prepare(std::string_view sql) const { return Statement(db_, sql); }

    // Names of the schema's tables, in schema order.
    std::vector<std::string> tables() const;
    // A table's column names, in table order.
    std::vector<std::string> table_columns(std::string_view table) const;

  private:
    Database(sqlite3* db, std::filesystem::path snapshot_dir);

    sqlite3* db_ = nullptr;
    std::filesystem::path snapshot_dir_;  // empty unless reading a private copy
};

// The actual name of the first candidate among `columns`, compared
// case-folded (of two columns that fold alike the later wins); empty when
// none is present.
std::string pick_column(const std::vector<std::string>& columns,
                        std::initializer_list<std::string_view> candidates);

// A name quoted as an SQL identifier: in double quotes, inner quotes doubled.
std::string sql_identifier(std::string_view name);

// How long a store locked by its tool is waited for.
constexpr int BUSY_TIMEOUT_MS = 2000;

}  // namespace qv::sqlite
