#include "discovery/adapters/sqlite_database.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <map>
#include <string>

#include "discovery/adapters/generic_sqlite_adapter.h"
#include "discovery/adapters/hermes_adapter.h"
#include "discovery/adapters/store_access.h"
#include "discovery/stores/store_registry.h"
#include "sqlite_fixture.h"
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
        EXPECT_EQ(sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK)
            << (error ? error : "");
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
        state[entry.path().filename().string()] = {test::read_bytes(entry.path()),
                                                   entry.last_write_time()};
    }
    return state;
}

std::vector<std::string> read_notes(const stdfs::path& path) {
    const Database db = discovery::open_store_in_place(path);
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
        w.exec(
            "PRAGMA journal_mode=WAL; CREATE TABLE notes(id INTEGER PRIMARY KEY, body TEXT);"
            "INSERT INTO notes(body) VALUES ('a'), ('b');");
    }
    ASSERT_FALSE(stdfs::exists(dir / "crush.db-wal"));
    EXPECT_EQ(discovery::in_place_access(path), Access::immutable);
    const auto before = folder_state(dir.path());
    EXPECT_EQ(read_notes(path), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(folder_state(dir.path()), before);
}

#ifndef _WIN32
// The tool puts its store in WAL mode and commits `rows` of notes, which
// stay in its log.
void keep_notes_in_log(test::ToolProcess& tool, const std::string& rows) {
    tool.exec(
        "PRAGMA journal_mode=WAL; PRAGMA wal_autocheckpoint=0;"
        "CREATE TABLE notes(id INTEGER PRIMARY KEY, body TEXT); INSERT INTO notes(body) VALUES " +
        rows + ";");
}
#endif

TEST(SqliteReadOnly, WalStoreWithLiveLogShowsCommittedDataAndChangesNothing) {
#ifdef _WIN32
    GTEST_SKIP() << "the tool is started as a POSIX process";
#else
    test::TempDir dir;
    const auto path = dir / "state.db";
    test::ToolProcess tool(path);
    ASSERT_TRUE(tool.running());
    keep_notes_in_log(tool, "('in-log')");
    ASSERT_TRUE(stdfs::exists(dir / "state.db-wal"));
    ASSERT_TRUE(stdfs::exists(dir / "state.db-shm"));
    EXPECT_EQ(discovery::in_place_access(path), Access::shared_index_read_only);
    const auto before = folder_state(dir.path());
    EXPECT_EQ(read_notes(path), std::vector<std::string>{"in-log"});
    EXPECT_EQ(folder_state(dir.path()), before);

    // An open write transaction of the tool: its rows are not seen, and the
    // store is still left as it was.
    tool.exec("BEGIN IMMEDIATE; INSERT INTO notes(body) VALUES ('uncommitted');");
    const auto during = folder_state(dir.path());
    EXPECT_EQ(read_notes(path), std::vector<std::string>{"in-log"});
    EXPECT_EQ(folder_state(dir.path()), during);
    tool.exec("COMMIT;");
    EXPECT_EQ(read_notes(path), (std::vector<std::string>{"in-log", "uncommitted"}));
#endif
}

// A reader takes part in the running tool's locking: while it reads, the
// tool can neither copy newer frames into the store nor start its log
// over, so the rows read stay those of one moment.
TEST(SqliteReadOnly, RunningToolWaitsWithItsCheckpointUntilTheReadEnds) {
#ifdef _WIN32
    GTEST_SKIP() << "the tool is started as a POSIX process";
#else
    test::TempDir dir;
    const auto path = dir / "state.db";
    test::ToolProcess tool(path);
    ASSERT_TRUE(tool.running());
    keep_notes_in_log(tool, "('one'), ('two')");
    {
        const Database db = discovery::open_store_in_place(path);
        Statement stmt = db.prepare("SELECT body FROM notes ORDER BY id");
        ASSERT_TRUE(stmt.step());
        EXPECT_EQ(stmt.value(0).as_text(), "one");

        tool.exec("INSERT INTO notes(body) VALUES ('three');");
        // wal_checkpoint answers busy|log frames|frames checkpointed.
        const auto during = tool.exec("PRAGMA wal_checkpoint(TRUNCATE);");
        ASSERT_EQ(during.size(), 1u);
        EXPECT_EQ(during[0].substr(0, 2), "1|") << during[0];

        ASSERT_TRUE(stmt.step());
        EXPECT_EQ(stmt.value(0).as_text(), "two");
        EXPECT_FALSE(stmt.step());
    }
    const auto after = tool.exec("PRAGMA wal_checkpoint(TRUNCATE);");
    ASSERT_EQ(after.size(), 1u);
    EXPECT_EQ(after[0].substr(0, 2), "0|") << after[0];
    EXPECT_EQ(read_notes(path), (std::vector<std::string>{"one", "two", "three"}));
#endif
}

TEST(SqliteReadOnly, RollbackJournalStoreLockedTooLongFails) {
    test::TempDir dir;
    const auto path = dir / "history.sqlite";
    Writer w(path);
    w.exec(
        "CREATE TABLE notes(id INTEGER PRIMARY KEY, body TEXT); INSERT INTO notes(body) VALUES "
        "('x');");
    EXPECT_EQ(discovery::in_place_access(path), Access::read_only);
    const auto before = folder_state(dir.path());
    EXPECT_EQ(read_notes(path), std::vector<std::string>{"x"});
    EXPECT_EQ(folder_state(dir.path()), before);

    w.exec("BEGIN EXCLUSIVE; INSERT INTO notes(body) VALUES ('y');");
    EXPECT_THROW(read_notes(path), SqliteError);
    w.exec("ROLLBACK;");
}

TEST(SqliteReadOnly, FilesThatAreNoDatabaseFail) {
    test::TempDir dir;
    EXPECT_THROW(discovery::open_store_in_place(
                     dir.write("notes.db", "just some text, not a database at all")),
                 SqliteError);
    EXPECT_THROW(discovery::open_store_in_place(dir.write("empty.db", "")), SqliteError);
    std::string corrupt("SQLite format 3\0", 16);
    corrupt += std::string(4080, '\x7f');
    const auto bad = dir.write("corrupt.db", corrupt);
    EXPECT_THROW({ discovery::open_store_in_place(bad).tables(); }, SqliteError);
    EXPECT_THROW(discovery::open_store_in_place(dir / "missing.db"), stdfs::filesystem_error);
}

TEST(SqliteReadOnly, PathCharactersCannotAddUriParameters) {
    test::TempDir dir;
    const auto path = dir / "odd ?mode=rwc&x=%41#frag.db";
    {
        Writer w(path);
        w.exec(
            "CREATE TABLE notes(id INTEGER PRIMARY KEY, body TEXT); INSERT INTO notes(body) VALUES "
            "('ok');");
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
    const Database db = discovery::open_store_in_place(path);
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

// A copy of a WAL store taken while its tool was running (or a store left
// by a tool that crashed) may come with one or both of its side files, and
// no tool holds them. Either way nothing appears or changes beside it, and
// whatever is committed in a log that is there is seen.
TEST(SqliteReadOnly, WalStoreWithOnlyOneOfItsSideFiles) {
    test::TempDir dir;
    const auto live = dir / "live" / "state.db";
    stdfs::create_directories(live.parent_path());
    Writer w(live);
    w.exec(
        "PRAGMA journal_mode=WAL; PRAGMA wal_autocheckpoint=0;"
        "CREATE TABLE notes(id INTEGER PRIMARY KEY, body TEXT); INSERT INTO notes(body) VALUES "
        "('checkpointed');"
        "PRAGMA wal_checkpoint(TRUNCATE); INSERT INTO notes(body) VALUES ('in-log');");
    struct Case {
        std::vector<std::string> sides;
        Access access;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {{"-wal"}, Access::private_index, {"checkpointed", "in-log"}},
        {{"-shm"}, Access::immutable, {"checkpointed"}},
        {{"-wal", "-shm"}, Access::shared_index_read_only, {"checkpointed", "in-log"}},
    };
    for (const Case& c : cases) {
        std::string name = "copy";
        for (const std::string& side : c.sides) name += side;
        const auto folder = dir / name;
        stdfs::create_directories(folder);
        stdfs::copy_file(live, folder / "state.db");
        for (const std::string& side : c.sides)
            stdfs::copy_file(live.string() + side, (folder / "state.db").string() + side);
        EXPECT_EQ(discovery::in_place_access(folder / "state.db"), c.access) << name;
        const auto before = folder_state(folder);
        EXPECT_EQ(read_notes(folder / "state.db"), c.expected) << name;
        EXPECT_EQ(folder_state(folder), before) << name;
    }
}

// The real stores of the corpus (WAL stores with and without their side
// files, rollback-journal stores), read in place: every table can be read,
// the readers find what is there, and not a byte or a time changes in the
// corpus folders.
TEST(SqliteReadOnly, CorpusStoresAreReadInPlaceWithoutATrace) {
    const auto corpus = test::corpus_dir();
    if (!corpus) GTEST_SKIP() << test::corpus_missing_message();
    struct Store {
        const char* path;
        const char* table;
        std::int64_t rows;
    };
    const Store stores[] = {
        {"crush-sqlite/dbos-transact-golang_crush.db", "messages", 82},
        {"crush-sqlite/go-filewatcher_empty_crush.db", "sessions", 0},
        {"hermes-sqlite/hermes_state_2026-04-03.db", "messages", 68},
        {"goose-sqlite/jwp23_goose_sessions.db", "sessions", 1},
        {"cursor-state-vscdb/cursor-global-2025-05_state.vscdb", "ItemTable", 95},
        {"cursor-state-vscdb/cursor-workspace-2024-11_state.vscdb", "ItemTable", 66},
        // Every row of this one is still in its write-ahead log.
        {"crush-sqlite/chad-russell_chex-mix-timer_walonly/crush.db", "messages", 26},
        {"cursor-state-vscdb/cursor-global-2025-mid_gabrielzantua_state.vscdb", "cursorDiskKV",
         501},
        {"opencode-sqlite/richardaiand_opencode.db", "part", 379},
        {"warp-sqlite/tooy2_warp.sqlite", "ai_queries", 17},
        {"anythingllm-sqlite/s20171307_anythingllm.db", "workspace_chats", 143},
    };
    std::map<std::string, std::map<std::string, test::FileState>> before;
    for (const Store& store : stores) {
        const std::string folder = stdfs::path(store.path).parent_path().string();
        if (!before.contains(folder)) before[folder] = test::tree_state(*corpus / folder);
    }

    DetectedTool tool;
    tool.definition.id = "corpus";
    for (const Store& store : stores) {
        const stdfs::path path = *corpus / store.path;
        {
            const Database db = discovery::open_store_in_place(path);
            for (const std::string& table : db.tables()) {
                Statement count = db.prepare("SELECT count(*) FROM " + sql_identifier(table));
                ASSERT_TRUE(count.step()) << store.path << " " << table;
                if (table == store.table) {
                    EXPECT_EQ(count.value(0).as_int(), store.rows) << store.path;
                }
            }
        }
        (void)discovery::GenericSQLiteAdapter().discover_database(path, tool, 250);
        // The tools' own readers, by discovery and by a hand import.
        (void)discovery::stores::read_store(path, tool, 250);
        (void)discovery::stores::read_store(path, tool, 250, true);
    }
    EXPECT_EQ(discovery::stores::read_store(*corpus / stores[6].path, tool, 250).size(), 1u);
    EXPECT_EQ(discovery::detail::read_hermes(*corpus / stores[2].path, tool, 250).size(), 5u);
    EXPECT_EQ(discovery::GenericSQLiteAdapter()
                  .discover_database(*corpus / stores[5].path, tool, 250)
                  .size(),
              1u);

    for (const auto& [folder, state] : before) {
        EXPECT_EQ(test::tree_state(*corpus / folder), state) << folder;
    }
}

}  // namespace
}  // namespace qv::sqlite
