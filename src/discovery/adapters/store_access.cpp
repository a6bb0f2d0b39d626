/*
 * Chooses how to open a tool's SQLite store in place without writing beside it. The choice rests
 * on the header's journal mode and on which of the "-wal" and "-shm" side files exist; the store
 * is then opened with that access.
 */
#include "discovery/adapters/store_access.h"

#include <system_error>

namespace qv::discovery {

namespace stdfs = std::filesystem;

namespace {

// An error while checking, such as a denied directory, counts as absent.
bool side_file_exists(const stdfs::path& store, const char* suffix) {
    stdfs::path side = store;
    side += suffix;
    std::error_code ec;
    return stdfs::exists(side, ec);
}

}  // namespace

sqlite::Access in_place_access(const stdfs::path& store) {
    // The side files lie beside the store itself, not beside a link to it.
    const stdfs::path resolved = stdfs::canonical(store);
    const std::optional<sqlite::JournalMode> mode = sqlite::journal_mode(resolved);
    if (!mode) throw sqlite::SqliteError("not a database file");
    // The checks run in order: rollback journal, then no log, then a log with its index, then a
    // log without one. Each check assumes the ones before it failed.
    if (*mode == sqlite::JournalMode::rollback) return sqlite::Access::read_only;
    if (!side_file_exists(resolved, "-wal")) return sqlite::Access::immutable;
    if (side_file_exists(resolved, "-shm")) return sqlite::Access::shared_index_read_only;
    return sqlite::Access::private_index;
}

sqlite::Database open_store_in_place(const stdfs::path& store) {
    return sqlite::Database::open(store, in_place_access(store));
}

}  // namespace qv::discovery
