#pragma once

// A VFS for reading a WAL store whose "-wal" file is there without its
// "-shm": SQLite's own files are used strictly read-only (never created,
// written, truncated or removed), and the WAL index that SQLite would keep
// in the "-shm" file is kept in this connection's private memory instead,
// rebuilt from the log when the store is opened. It answers every lock of
// that index at once, so it is only for stores that no tool is writing:
// a tool with the store open always has its "-shm" beside it.
namespace qv::sqlite {

// The name to pass to sqlite3_open_v2 (registered on first use).
const char* private_index_vfs();

}  // namespace qv::sqlite
