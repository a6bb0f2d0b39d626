#pragma once

#include <filesystem>

#include "discovery/adapters/sqlite_database.h"

namespace qv::discovery {

// How the history readers open a tool's SQLite store: in place, strictly
// read-only, and without creating, changing or removing any file beside it,
// whether the tool is running or not; committed data in a write-ahead log
// is seen, a transaction still open in it is not.
//
// - rollback-journal store: Access::read_only;
// - WAL store without "-wal": Access::immutable (nothing is in a log);
// - WAL store with "-wal" and "-shm": Access::shared_index_read_only, which
//   takes part in a running tool's locking through its "-shm";
// - WAL store with "-wal" only (a copy, or a tool that crashed): no tool
//   can be writing it, so Access::private_index.
//
// Throws sqlite::SqliteError for a file that is no SQLite database and
// std::filesystem::filesystem_error for one that cannot be reached.
sqlite::Access in_place_access(const std::filesystem::path& store);

// The store opened as in_place_access says.
sqlite::Database open_store_in_place(const std::filesystem::path& store);

}  // namespace qv::discovery
