/*
 * Wraps the SQLite C API for reading a tool's store. Database::open resolves the path, turns it
 * into a percent-encoded "file:" URI, appends the query parameters of the chosen Access mode and
 * opens it read-only, through the private-index VFS for one mode. Statement owns one prepared
 * statement, binds values and reads columns back as json::Value. Every SQLite failure becomes a
 * SqliteError carrying the connection's message. journal_mode reads the 100-byte file header
 * directly, without a connection, so a caller can pick the access mode before opening.
 */
#include "discovery/adapters/sqlite_database.h"

#include <sqlite3.h>

#include <array>
#include <fstream>
#include <system_error>
#include <unordered_map>

#include "core/fs/files.h"
#include "core/models/convert.h"
#include "core/sqlite_setup.h"
#include "core/text/unicode.h"
#include "discovery/adapters/sqlite_private_index.h"

namespace qv::sqlite {

namespace stdfs = std::filesystem;

namespace {

// The connection's latest error message is appended only when a connection is given.
[[noreturn]] void throw_error(sqlite3* db, std::string_view what) {
    std::string message(what);
    if (db != nullptr) {
        message += ": ";
        message += sqlite3_errmsg(db);
    }
    throw SqliteError(message);
}

// "file:" URI of a path: every byte outside the unreserved set and "/" is
// percent-encoded, so no character of a path can add URI parameters.
std::string file_uri(const stdfs::path& absolute) {
    // Example: "/data/my db#1.sqlite" becomes "file:/data/my%20db%231.sqlite". The space (0x20)
    // and '#' (0x23) are encoded, so '#' cannot start a fragment and '?' cannot start parameters.
    static constexpr char HEX[] = "0123456789ABCDEF";
    std::string text = fs::path_text(absolute);
#ifdef _WIN32
    // On Windows backslashes become slashes and a leading slash is added, so "C:\x" turns into
    // "/C:/x"; ':' stays plain for the drive letter.
    for (char& c : text) {
        if (c == '\\') c = '/';
    }
    if (!text.empty() && text.front() != '/') text.insert(text.begin(), '/');
#endif
    std::string uri = "file:";
    for (unsigned char c : text) {
        const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                           (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_' || c == '~' ||
                           c == '/' || c == ':';
        if (plain) {
            uri += static_cast<char>(c);
        } else {
            uri += '%';
            // High nibble, then low nibble, in uppercase: byte 0xE9 becomes "%E9".
            uri += HEX[c >> 4];
            uri += HEX[c & 0xF];
        }
    }
    return uri;
}

// SQLITE_OPEN_URI makes SQLite parse the query parameters. On failure SQLite may still have
// allocated a handle, so its message is copied before sqlite3_close frees it.
sqlite3* open_uri(const std::string& uri, int flags, const char* vfs = nullptr) {
    prepare_sqlite();
    sqlite3* db = nullptr;
    const int rc =
        sqlite3_open_v2(uri.c_str(), &db, flags | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX, vfs);
    if (rc != SQLITE_OK) {
        const std::string message = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
        sqlite3_close(db);
        throw SqliteError("cannot open the database: " + message);
    }
    // Waits up to BUSY_TIMEOUT_MS while the tool holds a lock, instead of failing at once with
    // SQLITE_BUSY.
    sqlite3_busy_timeout(db, BUSY_TIMEOUT_MS);
    return db;
}

}  // namespace

// The length is passed, so the view need not be NUL-terminated. A failure throws, so a Statement
// that was not moved from always holds a prepared statement.
Statement::Statement(sqlite3* db, std::string_view sql) {
    if (sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &stmt_, nullptr) !=
        SQLITE_OK) {
        throw_error(db, "cannot prepare a query");
    }
}

// The moved-from object keeps a null handle, which sqlite3_finalize accepts, so its destructor
// does nothing.
Statement::Statement(Statement&& other) noexcept : stmt_(other.stmt_) { other.stmt_ = nullptr; }

Statement::~Statement() { sqlite3_finalize(stmt_); }

Statement& Statement::bind(int index, std::string_view text) {
    // SQLITE_TRANSIENT makes SQLite copy the text, so the view may end before the statement is
    // stepped.
    sqlite3_bind_text(stmt_, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
    return *this;
}

Statement& Statement::bind(int index, std::int64_t number) {
    sqlite3_bind_int64(stmt_, index, number);
    return *this;
}

// Integers beyond int64 are bound as their decimal digits, booleans as 0 or 1. Null and any other
// kind bind SQL NULL.
Statement& Statement::bind(int index, const json::Value& value) {
    switch (value.kind()) {
        case json::Kind::integer:
            if (const auto whole = value.to_int64()) return bind(index, *whole);
            return bind(index, std::string_view(value.big_int_digits()));
        case json::Kind::floating:
            sqlite3_bind_double(stmt_, index, value.as_float());
            return *this;
        case json::Kind::text:
            return bind(index, std::string_view(value.as_text()));
        case json::Kind::boolean:
            return bind(index, static_cast<std::int64_t>(value.as_bool()));
        default:
            sqlite3_bind_null(stmt_, index);
            return *this;
    }
}

// Any result other than a row or done throws, SQLITE_BUSY after the timeout included.
bool Statement::step() {
    const int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    throw_error(sqlite3_db_handle(stmt_), "query failed");
}

int Statement::column_count() const { return sqlite3_column_count(stmt_); }

std::string Statement::column_name(int index) const {
    const char* name = sqlite3_column_name(stmt_, index);
    return name ? name : "";
}

// A linear, case-sensitive search in which the first column of that name wins.
int Statement::column_index(std::string_view name) const {
    for (int i = 0; i < column_count(); ++i) {
        if (column_name(i) == name) return i;
    }
    return -1;
}

bool Statement::is_text(int index) const {
    return sqlite3_column_type(stmt_, index) == SQLITE_TEXT;
}
bool Statement::is_null(int index) const {
    return sqlite3_column_type(stmt_, index) == SQLITE_NULL;
}

// Text is repaired with to_valid_utf8 because SQLite stores whatever bytes it is given.
// sqlite3_column_bytes is called after the pointer, the order SQLite requires, and a null pointer
// reads as an empty view.
json::Value Statement::value(int index) const {
    switch (sqlite3_column_type(stmt_, index)) {
        case SQLITE_INTEGER:
            return json::Value(static_cast<std::int64_t>(sqlite3_column_int64(stmt_, index)));
        case SQLITE_FLOAT:
            return json::Value(sqlite3_column_double(stmt_, index));
        case SQLITE_TEXT: {
            const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, index));
            const std::string_view text(
                data ? data : "", static_cast<std::size_t>(sqlite3_column_bytes(stmt_, index)));
            return json::Value(text::to_valid_utf8(text));
        }
        case SQLITE_BLOB: {
            const auto* data = static_cast<const char*>(sqlite3_column_blob(stmt_, index));
            const std::string_view bytes(
                data ? data : "", static_cast<std::size_t>(sqlite3_column_bytes(stmt_, index)));
            return json::Value(text::decode_bytes(bytes));
        }
        default:
            return json::Value();
    }
}

// Bound values stay in place; only the cursor starts over.
Statement& Statement::reset() {
    sqlite3_reset(stmt_);
    return *this;
}

// For a TEXT column sqlite3_column_blob returns the stored bytes unconverted. Numbers and null
// give an empty view instead of a converted number text.
std::string_view Statement::bytes(int index) const {
    const int type = sqlite3_column_type(stmt_, index);
    if (type != SQLITE_BLOB && type != SQLITE_TEXT) return {};
    const auto* data = static_cast<const char*>(sqlite3_column_blob(stmt_, index));
    return {data ? data : "", static_cast<std::size_t>(sqlite3_column_bytes(stmt_, index))};
}

Database::Database(Database&& other) noexcept : db_(other.db_) { other.db_ = nullptr; }

// sqlite3_close_v2 accepts null, as left by a move, and defers the close while statements remain
// unfinalized.
Database::~Database() { sqlite3_close_v2(db_); }

// A file shorter than the 100-byte header, or whose first 16 bytes are not the SQLite magic string
// with its trailing NUL, gives none.
std::optional<JournalMode> journal_mode(const stdfs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::array<char, 100> header{};
    if (!in.read(header.data(), header.size())) return std::nullopt;
    if (std::string_view(header.data(), 16) != std::string_view("SQLite format 3\0", 16))
        return std::nullopt;
    // Bytes 18 and 19 (write and read version) are 2 for a store in WAL mode.
    return header[18] == 2 || header[19] == 2 ? JournalMode::wal : JournalMode::rollback;
}

// canonical throws filesystem_error for a missing path, and a directory is refused before SQLite
// sees it. private_index also names the VFS that keeps the WAL index in memory.
Database Database::open(const stdfs::path& path, Access access) {
    const stdfs::path absolute = stdfs::canonical(path);
    if (!stdfs::is_regular_file(absolute)) throw SqliteError("not a database file");
    const std::string uri = file_uri(absolute);
    switch (access) {
        case Access::read_only:
            return Database(open_uri(uri + "?mode=ro", SQLITE_OPEN_READONLY));
        case Access::immutable:
            return Database(open_uri(uri + "?mode=ro&immutable=1", SQLITE_OPEN_READONLY));
        case Access::shared_index_read_only:
            return Database(open_uri(uri + "?mode=ro&readonly_shm=1", SQLITE_OPEN_READONLY));
        case Access::private_index:
            return Database(open_uri(uri + "?mode=ro", SQLITE_OPEN_READONLY, private_index_vfs()));
    }
    // Reached only for a value outside the enumerators, since every case returns.
    throw SqliteError("unknown access mode");
}

std::vector<std::string> Database::tables() const {
    // Names come back in sqlite_master's row order.
    Statement stmt = prepare("SELECT name FROM sqlite_master WHERE type = ?");
    stmt.bind(1, std::string_view("table"));
    std::vector<std::string> names;
    while (stmt.step()) names.push_back(convert::text(stmt.value(0)));
    return names;
}

std::vector<std::string> Database::table_columns(std::string_view table) const {
    Statement stmt = prepare("PRAGMA table_info(" + sql_identifier(table) + ")");
    std::vector<std::string> names;
    const int name_column = stmt.column_index("name");
    while (stmt.step()) names.push_back(convert::text(stmt.value(name_column)));
    return names;
}

// Example: for columns {"Content", "role"} and candidates {"text", "content"}, "text" misses and
// "content" folds to the key of "Content", so "Content" is returned.
std::string pick_column(const std::vector<std::string>& columns,
                        std::initializer_list<std::string_view> candidates) {
    std::unordered_map<std::string, const std::string*> folded;
    for (const std::string& column : columns) folded[text::casefold(column)] = &column;
    for (std::string_view candidate : candidates) {
        if (auto it = folded.find(text::casefold(candidate)); it != folded.end())
            return *it->second;
    }
    return {};
}

// Example: a"b becomes "a""b", so no table name can end the identifier in SQL built from text.
std::string sql_identifier(std::string_view name) {
    std::string out = "\"";
    for (char c : name) {
        if (c == '"') out += '"';
        out += c;
    }
    out += '"';
    return out;
}

}  // namespace qv::sqlite
