#pragma once

#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <optional>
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
    // Starts the statement over, so that it can be stepped again with new
    // values bound.
    Statement& reset();

    int column_count() const;
    std::string column_name(int index) const;
    int column_index(std::string_view name) const;  // -1 when absent
    bool is_text(int index) const;
    bool is_null(int index) const;
    // The column's value: integers, floats and texts as such (text that is
    // no valid UTF-8 is repaired), null as null, a binary value as its bytes
    // decoded like a file from another program.
    json::Value value(int index) const;
    // The column's bytes exactly as stored (a text's UTF-8, a binary value's
    // bytes; "" for null and numbers), valid until the next step.
    std::string_view bytes(int index) const;

  private:
    sqlite3_stmt* stmt_ = nullptr;
};

// How a connection reaches a store; each mode only reads. Which one fits a
// store is decided by the caller (see discovery/adapters/store_access.h).
enum class Access {
    // mode=ro: for stores in rollback-journal mode, for which SQLite
    // creates no file.
    read_only,
    // immutable=1: no locks and no side files; for WAL stores without a
    // "-wal" file, where a plain read-only connection would create one.
    immutable,
    // mode=ro with readonly_shm=1: a WAL store with its "-wal" and "-shm";
    // the "-shm" is opened read-only and its read locks are taken like any
    // reader's, so a running tool neither overwrites nor checkpoints the
    // frames being read. Without a running tool SQLite rebuilds the index
    // from the log in its own memory.
    shared_index_read_only,
    // A WAL store with a "-wal" but no "-shm": the WAL index is rebuilt in
    // private memory (sqlite_private_index.h).
    private_index,
};

// The journal mode a store's header names.
enum class JournalMode { rollback, wal };

// The journal mode of the SQLite file at `path`; none for a file that is
// no SQLite database (or cannot be read).
std::optional<JournalMode> journal_mode(const std::filesystem::path& path);

// An open connection to a tool's store.
class Database {
  public:
    // Opens the store at `path` (made absolute, links resolved) with a
    // 2-second busy timeout. Throws SqliteError (also for a file that is no
    // database) or std::filesystem::filesystem_error.
    static Database open(const std::filesystem::path& path, Access access);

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
    explicit Database(sqlite3* db) : db_(db) {}

    sqlite3* db_ = nullptr;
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
