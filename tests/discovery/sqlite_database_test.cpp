#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <map>
#include <string>

#include "discovery/adapters/sqlite_database.h"
#include "support/test_support.h"

namespace qv::sqlite {
namespace {

namespace stdfs = std::filesystem;

// A writer connection of our own, standing in for the tool that owns the store.
class Writer {
public:
    explicit Writer(const stdfs::path& path) {
        EXPECT_EQ(sqlite3_open(path.c_str(), &db_), SQLITE_OK);
    }
    ~Writer() { sqlite3_close(db_); }
    void exec(const std::string& sql) {
        char* error = nullptr;
        EXPECT_EQ(sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK) << (error ? error : "");
        sqlite3_free(error);
    }

private:
    sqlite3* db_ = nullptr;
};

struct FileState {
    std::string bytes;
    stdfs::file_time_type mtime;
    bool operator==(const FileState&) const = default;
};

// Every file of a folder with its bytes and modification time.
std::map<std::string, FileState> folder_state(const stdfs::path& dir) {
    std::map<std::string, FileState> state;
    for (const auto& entry : stdfs::directory_iterator(dir)) {
        state[entry.path().filename().string()] = {test::read_bytes(entry.path()), entry.last_write_time()};
    }
    return state;
}

std::vector<std::string> read_notes(const stdfs::path& path) {
    const Database db = Database::open_read_only(path);
    Statement stmt = db.prepare("SELECT body FROM notes ORDER BY id");
    std::vector<std::string> out;
    while (stmt.step()) out.push_back(stmt.value(0).as_text());
    return out;
}

TEST(SqliteReadOnly, WalStoreWithoutItsLogIsReadWithoutCreatingFiles) {
    test::TempDir dir;
    const auto path = dir / "crush.db";
    {
        Writer w(path);
        w.exec("PRAGMA journal_mode=WAL; CREATE TABLE notes(id INTEGER PRIMARY KEY, body TEXT);"
               "INSERT INTO notes(body) VALUES ('a'), ('b');");
    }
    ASSERT_FALSE(stdfs::exists(dir / "crush.db-wal"));
    const auto before = folder_state(dir.path());
    EXPECT_EQ(read_notes(path), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(folder_state(dir.path()), before);
}

TEST(SqliteReadOnly, WalStoreWithLiveLogShowsCommittedDataAndChangesNothing) {
    test::TempDir dir;
    const auto path = dir / "state.db";
    Writer w(path);
    w.exec("PRAGMA journal_mode=WAL; PRAGMA wal_autocheckpoint=0;"
           "CREATE TABLE notes(id INTEGER PRIMARY KEY, body TEXT); INSERT INTO notes(body) VALUES ('in-log');");
    ASSERT_TRUE(stdfs::exists(dir / "state.db-wal"));
    ASSERT_TRUE(stdfs::exists(dir / "state.db-shm"));
    const auto before = folder_state(dir.path());
    EXPECT_EQ(read_notes(path), std::vector<std::string>{"in-log"});
    EXPECT_EQ(folder_state(dir.path()), before);

    // An open write transaction of the tool: its rows are not seen, and the
    // store is still left as it was.
    w.exec("BEGIN IMMEDIATE; INSERT INTO notes(body) VALUES ('uncommitted');");
    const auto during = folder_state(dir.path());
    EXPECT_EQ(read_notes(path), std::vector<std::string>{"in-log"});
    EXPECT_EQ(folder_state(dir.path()), during);
    w.exec("COMMIT;");
}

TEST(SqliteReadOnly, RollbackJournalStoreLockedTooLongFails) {
    test::TempDir dir;
    const auto path = dir / "history.sqlite";
    Writer w(path);
    w.exec("CREATE TABLE notes(id INTEGER PRIMARY KEY, body TEXT); INSERT INTO notes(body) VALUES ('x');");
    const auto before = folder_state(dir.path());
    EXPECT_EQ(read_notes(path), std::vector<std::string>{"x"});
    EXPECT_EQ(folder_state(dir.path()), before);

    w.exec("BEGIN EXCLUSIVE; INSERT INTO notes(body) VALUES ('y');");
    EXPECT_THROW(read_notes(path), SqliteError);
    w.exec("ROLLBACK;");
}

TEST(SqliteReadOnly, FilesThatAreNoDatabaseFail) {
    test::TempDir dir;
    EXPECT_THROW(Database::open_read_only(dir.write("notes.db", "just some text, not a database at all")),
                 SqliteError);
    EXPECT_THROW(Database::open_read_only(dir.write("empty.db", "")), SqliteError);
    std::string corrupt("SQLite format 3\0", 16);
    corrupt += std::string(4080, '\x7f');
    const auto bad = dir.write("corrupt.db", corrupt);
    EXPECT_THROW({ Database::open_read_only(bad).tables(); }, SqliteError);
    EXPECT_THROW(Database::open_read_only(dir / "missing.db"), stdfs::filesystem_error);
}

TEST(SqliteReadOnly, PathCharactersCannotAddUriParameters) {
    test::TempDir dir;
    const auto path = dir / "odd ?mode=rwc&x=%41#frag.db";
    {
        Writer w(path);
        w.exec("CREATE TABLE notes(id INTEGER PRIMARY KEY, body TEXT); INSERT INTO notes(body) VALUES ('ok');");
    }
    const auto before = folder_state(dir.path());
    EXPECT_EQ(read_notes(path), std::vector<std::string>{"ok"});
    EXPECT_EQ(folder_state(dir.path()), before);
}

TEST(SqliteReadOnly, TablesColumnsAndIdentifiers) {
    test::TempDir dir;
    const auto path = dir / "t.db";
    {
        Writer w(path);
        w.exec(R"(CREATE TABLE "we""ird" ("Content" TEXT, Thread_ID TEXT);)"
               "CREATE TABLE other(x);");
    }
    const Database db = Database::open_read_only(path);
    EXPECT_EQ(db.tables(), (std::vector<std::string>{"we\"ird", "other"}));
    const auto columns = db.table_columns("we\"ird");
    EXPECT_EQ(columns, (std::vector<std::string>{"Content", "Thread_ID"}));
    EXPECT_EQ(pick_column(columns, {"text", "content"}), "Content");
    EXPECT_EQ(pick_column(columns, {"session_id", "thread_id"}), "Thread_ID");
    EXPECT_EQ(pick_column({"a", "A"}, {"a"}), "A");  // the later of two that fold alike
    EXPECT_EQ(pick_column(columns, {"role"}), "");
    EXPECT_EQ(sql_identifier("a\"b"), "\"a\"\"b\"");
    EXPECT_EQ(sql_identifier(""), "\"\"");
}

}  // namespace
}  // namespace qv::sqlite
