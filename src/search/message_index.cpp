#include "search/message_index.h"

#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <exception>
#include <functional>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "core/fs/files.h"
#include "core/security/redaction.h"
#include "core/sqlite_setup.h"
#include "core/state_dir.h"
#include "core/text/unicode.h"
#include "search/word_tokens.h"

namespace qv::search {

namespace stdfs = std::filesystem;

namespace {

// A conversation's messages get consecutive row ids from its `first_row`
// on (message i is row first_row + i), handed out in indexing order. So a
// conversation's rows are one range (removed in one statement), rows come
// grouped by conversation, most recently indexed first, and the gaps
// between the row ids of a word's messages stay small: FTS5 stores them as
// varints, and dense ids keep the index well under the size of the text.
constexpr std::int64_t MAX_MESSAGES = std::int64_t{1} << 24;
constexpr std::string_view TOKENIZER_NAME = "quenvarro_words";
// Messages a snippet is chosen from: the first ones that match.
constexpr std::size_t SNIPPET_CANDIDATES = 8;
constexpr std::size_t SNIPPET_BEFORE = 60;
constexpr std::size_t SNIPPET_LENGTH = 200;
// The most words the word being typed is read as; beyond, rows are
// checked against their text until VERIFY_ROWS of them did not match.
constexpr std::int64_t MAX_ALTERNATIVES = 256;
constexpr std::size_t VERIFY_ROWS = 4096;
// Text written between commits while indexing, so the log stays small.
constexpr std::uint64_t COMMIT_BYTES = std::uint64_t{64} << 20;

class IndexError : public std::runtime_error {
  public:
    IndexError(int code, const std::string& what) : std::runtime_error(what), code_(code) {}
    int code() const { return code_; }
    // SQLite's codes for a file that is not (or no longer) a sound database.
    bool damaged() const {
        const int primary = code_ & 0xff;
        return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB;
    }

  private:
    int code_;
};

[[noreturn]] void fail(sqlite3* db, int rc, std::string_view doing) {
    std::string what = "Arama dizini kullanılamadı (";
    what += doing;
    what += "): ";
    what += db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    throw IndexError(rc, what);
}

class Statement {
  public:
    Statement(sqlite3* db, std::string_view sql) : db_(db) {
        const int rc =
            sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &stmt_, nullptr);
        if (rc != SQLITE_OK) fail(db, rc, "prepare");
    }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    ~Statement() { sqlite3_finalize(stmt_); }

    Statement& bind(int index, std::string_view text) {
        sqlite3_bind_text(stmt_, index, text.data(), static_cast<int>(text.size()),
                          SQLITE_TRANSIENT);
        return *this;
    }
    // For a text that outlives the statement's next step: not copied.
    Statement& bind_unchanged_until_step(int index, std::string_view text) {
        sqlite3_bind_text(stmt_, index, text.data(), static_cast<int>(text.size()), SQLITE_STATIC);
        return *this;
    }
    Statement& bind(int index, std::int64_t number) {
        sqlite3_bind_int64(stmt_, index, number);
        return *this;
    }
    bool step() {
        const int rc = sqlite3_step(stmt_);
        if (rc == SQLITE_ROW) return true;
        if (rc == SQLITE_DONE) return false;
        fail(db_, rc, "step");
    }
    void run() {
        while (step()) {
        }
        reset();
    }
    void reset() {
        sqlite3_reset(stmt_);
        sqlite3_clear_bindings(stmt_);
    }
    std::int64_t integer(int column) const { return sqlite3_column_int64(stmt_, column); }
    std::string_view text(int column) const {
        const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
        return data == nullptr
                   ? std::string_view()
                   : std::string_view(
                         data, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column)));
    }

  private:
    sqlite3* db_;
    sqlite3_stmt* stmt_ = nullptr;
};

void exec(sqlite3* db, const char* sql) {
    const int rc = sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) fail(db, rc, "exec");
}

// --- The FTS5 tokenizer: every word as for_each_word cuts and folds it. ---

// A set of distinct words, looked up for every token indexed, so it is
// flat: slots of hash and place in one array (linear probing, at most half
// full) and the words themselves in one arena. A node per word, as a
// standard set keeps it, cost a cache miss or two per token once the
// archive's vocabulary outgrew the cache. Emptying it costs nothing: slots
// of an older generation count as free.
class WordSet {
  public:
    static std::uint64_t hash(std::string_view word) { return std::hash<std::string_view>{}(word); }

    // With `remember_recent`, a small table of the words met last sits in
    // front of the set: the words of a text are mostly the archive's common
    // ones, found there without touching the large table.
    explicit WordSet(bool remember_recent = false) {
        if (remember_recent) recent_.resize(RECENT);
    }

    // Adds `word`, whose hash() is `h`; false when it was there already.
    bool add(std::string_view word, std::uint64_t h) {
        if (recent_.empty()) return insert(word, h).second;
        Recent& r = recent_[h & (RECENT - 1)];
        if (r.hash == h && r.length == word.size() &&
            std::string_view(arena_).substr(r.offset, r.length) == word) {
            return false;
        }
        const auto [offset, added] = insert(word, h);
        r = Recent{h, offset, static_cast<std::uint32_t>(word.size())};
        return added;
    }

    // A mark of what the set holds now, for for_each_since.
    std::size_t mark() const { return arena_.size(); }

    // Calls `f` for every word added since `mark`.
    template <typename F>
    void for_each_since(std::size_t mark, F&& f) const {
        for (const Slot& slot : slots_) {
            if (slot.generation == generation_ && slot.offset >= mark) f(word(slot));
        }
    }

    void clear() {
        arena_.clear();
        count_ = 0;
        std::fill(recent_.begin(), recent_.end(), Recent{});
        if (++generation_ == 0) {  // wrapped: forget every slot for real
            std::fill(slots_.begin(), slots_.end(), Slot{});
            generation_ = 1;
        }
    }

  private:
    struct Slot {
        std::uint64_t hash = 0;
        std::uint32_t offset = 0;
        std::uint32_t length = 0;
        std::uint32_t generation = 0;
    };
    struct Recent {
        std::uint64_t hash = 0;
        std::uint32_t offset = 0;
        std::uint32_t length = UINT32_MAX;  // matches no word
    };
    static constexpr std::size_t RECENT = std::size_t{1} << 16;

    // Where `word` is kept in the arena, and whether it was added now.
    std::pair<std::uint32_t, bool> insert(std::string_view word, std::uint64_t h) {
        if ((count_ + 1) * 2 > slots_.size()) grow();
        const std::size_t mask = slots_.size() - 1;
        for (std::size_t i = h & mask;; i = (i + 1) & mask) {
            Slot& slot = slots_[i];
            if (slot.generation != generation_) {
                slot = Slot{h, static_cast<std::uint32_t>(arena_.size()),
                            static_cast<std::uint32_t>(word.size()), generation_};
                arena_.append(word);
                ++count_;
                return {slot.offset, true};
            }
            if (slot.hash == h && this->word(slot) == word) return {slot.offset, false};
        }
    }

    std::string_view word(const Slot& slot) const {
        return std::string_view(arena_).substr(slot.offset, slot.length);
    }

    void grow() {
        std::vector<Slot> old(std::max<std::size_t>(slots_.size() * 2, 64));
        old.swap(slots_);
        const std::size_t mask = slots_.size() - 1;
        for (const Slot& slot : old) {
            if (slot.generation != generation_) continue;
            std::size_t i = slot.hash & mask;
            while (slots_[i].generation == generation_) i = (i + 1) & mask;
            slots_[i] = slot;
        }
    }

    std::vector<Slot> slots_;
    std::vector<Recent> recent_;
    std::string arena_;
    std::size_t count_ = 0;
    std::uint32_t generation_ = 1;
};

// While an update runs on this thread, the words it indexes are gathered
// here and written to the `words` table, which turns the word being typed
// into the words it may become (see MessageIndex::search).
thread_local WordSet* gathered_words = nullptr;

int tokenizer_create(void*, const char**, int, Fts5Tokenizer** out) {
    // The tokenizer keeps no state; FTS5 only needs a non-null handle.
    static int handle = 0;
    *out = reinterpret_cast<Fts5Tokenizer*>(&handle);
    return SQLITE_OK;
}

void tokenizer_delete(Fts5Tokenizer*) {}

// The index keeps no positions (detail=none): a row only records which
// words it holds. So each distinct word of a text goes to FTS5 once; a word
// repeated within a message would only cost FTS5 another lookup of the same
// entry. Deleting a row tokenizes its text again the same way, so the words
// removed are exactly the words added.
int tokenizer_tokenize(Fts5Tokenizer*, void* context, int, const char* text, int size,
                       int (*token)(void*, int, const char*, int, int, int)) {
    if (text == nullptr || size <= 0) return SQLITE_OK;
    thread_local WordSet in_text;
    in_text.clear();
    int rc = SQLITE_OK;
    for_each_word(std::string_view(text, static_cast<std::size_t>(size)), [&](const Word& w) {
        const std::uint64_t h = WordSet::hash(w.folded);
        if (!in_text.add(w.folded, h)) return true;
        if (gathered_words != nullptr) gathered_words->add(w.folded, h);
        rc = token(context, 0, w.folded.data(), static_cast<int>(w.folded.size()),
                   static_cast<int>(w.begin), static_cast<int>(w.end));
        return rc == SQLITE_OK;
    });
    return rc;
}

void register_tokenizer(sqlite3* db) {
    fts5_api* api = nullptr;
    sqlite3_stmt* stmt = nullptr;
    int rc = sqlite3_prepare_v2(db, "SELECT fts5(?1)", -1, &stmt, nullptr);
    if (rc != SQLITE_OK) fail(db, rc, "fts5");
    sqlite3_bind_pointer(stmt, 1, static_cast<void*>(&api), "fts5_api_ptr", nullptr);
    sqlite3_step(stmt);
    sqlite3_finalize(stmt);
    if (api == nullptr || api->iVersion < 2) fail(db, SQLITE_ERROR, "fts5");
    static fts5_tokenizer tokenizer{tokenizer_create, tokenizer_delete, tokenizer_tokenize};
    rc = api->xCreateTokenizer(api, TOKENIZER_NAME.data(), nullptr, &tokenizer, nullptr);
    if (rc != SQLITE_OK) fail(db, rc, "tokenizer");
}

// --- Query words ---

struct QueryWords {
    std::vector<std::string> words;
    bool last_is_prefix = false;
};

QueryWords query_words(std::string_view query) {
    QueryWords q;
    std::size_t last_end = 0;
    for_each_word(query, [&](const Word& w) {
        q.words.emplace_back(w.folded);
        last_end = w.end;
        return true;
    });
    // The word being typed is complete once something follows it.
    q.last_is_prefix = !q.words.empty() && last_end == query.size();
    return q;
}

void append_string(std::string& out, std::string_view word) {
    out += '"';
    for (char c : word) {
        if (c == '"') out += '"';
        out += c;
    }
    out += '"';
}

// Every word as an FTS5 string, so nothing the user types is read as query
// syntax; all must occur (FTS5's AND). The word being typed is either an
// FTS5 prefix or, when `alternatives` lists the indexed words it may
// become, their OR.
std::string match_expression(const QueryWords& q, const std::vector<std::string>* alternatives) {
    std::string out;
    for (std::size_t i = 0; i < q.words.size(); ++i) {
        if (i > 0) out += " AND ";
        const bool typed = i + 1 == q.words.size() && q.last_is_prefix;
        if (typed && alternatives != nullptr) {
            out += '(';
            for (std::size_t a = 0; a < alternatives->size(); ++a) {
                if (a > 0) out += " OR ";
                append_string(out, (*alternatives)[a]);
            }
            out += ')';
            continue;
        }
        append_string(out, q.words[i]);
        if (typed) out += '*';
    }
    return out;
}

std::vector<std::pair<std::size_t, std::size_t>> ranges_of(std::string_view text,
                                                           const QueryWords& q) {
    std::vector<std::pair<std::size_t, std::size_t>> out;
    if (q.words.empty()) return out;
    const std::unordered_set<std::string_view> exact(q.words.begin(),
                                                     q.words.end() - (q.last_is_prefix ? 1 : 0));
    const std::string_view prefix = q.last_is_prefix ? std::string_view(q.words.back()) : "";
    for_each_word(text, [&](const Word& w) {
        if (exact.contains(w.folded) || (!prefix.empty() && w.folded.starts_with(prefix))) {
            out.emplace_back(w.begin, w.end);
        }
        return true;
    });
    return out;
}

// Moves `at` back to the start of the code point it falls in.
std::size_t code_point_start(std::string_view text, std::size_t at) {
    while (at > 0 && at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) {
        --at;
    }
    return at;
}

// A piece of `text` around its first mark, on one line, with the marks
// moved along.
void make_snippet(std::string_view text,
                  const std::vector<std::pair<std::size_t, std::size_t>>& marks,
                  ConversationHit& hit) {
    const std::size_t first = marks.empty() ? 0 : marks.front().first;
    const std::size_t begin =
        code_point_start(text, first > SNIPPET_BEFORE ? first - SNIPPET_BEFORE : 0);
    const std::size_t end = code_point_start(text, std::min(text.size(), begin + SNIPPET_LENGTH));
    const std::string_view lead = begin > 0 ? "…" : "";
    hit.snippet.assign(lead);
    for (char c : text.substr(begin, end - begin)) {
        hit.snippet += (c == '\n' || c == '\r' || c == '\t') ? ' ' : c;
    }
    if (end < text.size()) hit.snippet += "…";
    hit.marks.clear();
    for (const auto& [b, e] : marks) {
        if (b < begin || e > end) continue;
        hit.marks.emplace_back(b - begin + lead.size(), e - begin + lead.size());
    }
}

// A conversation's texts as they are indexed, in a few bytes: equal texts
// (and the same masking) give the same signature.
std::string signature(const Conversation& c, bool mask) {
    std::uint64_t h = mask ? 0x9e3779b97f4a7c15ULL : 0x6a09e667f3bcc909ULL;
    const std::hash<std::string_view> hash;
    const auto mix = [&h](std::uint64_t x) {
        h ^= x + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
        h *= 0xbf58476d1ce4e5b9ULL;
    };
    mix(c.messages.size());
    for (const ChatMessage& m : c.messages) {
        mix(m.content.size());
        mix(hash(m.content));
    }
    char out[17];
    static constexpr char DIGITS[] = "0123456789abcdef";
    for (int i = 15; i >= 0; --i) {
        out[i] = DIGITS[h & 0xf];
        h >>= 4;
    }
    out[16] = '\0';
    return out;
}

constexpr const char* SCHEMA = R"sql(
CREATE TABLE conversations(
  key INTEGER PRIMARY KEY,
  id TEXT NOT NULL UNIQUE,
  first_row INTEGER NOT NULL UNIQUE,
  row_count INTEGER NOT NULL,
  record_uid TEXT NOT NULL,
  source_tool_id TEXT NOT NULL,
  title TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  signature TEXT NOT NULL
);
CREATE TABLE settings(name TEXT PRIMARY KEY, value INTEGER NOT NULL) WITHOUT ROWID;
CREATE TABLE words(word TEXT PRIMARY KEY) WITHOUT ROWID;
CREATE VIRTUAL TABLE message_text USING fts5(
  body, tokenize = 'quenvarro_words', detail = none, columnsize = 0);
INSERT INTO message_text(message_text, rank) VALUES ('hashsize', 67108864);
INSERT INTO message_text(message_text, rank) VALUES ('automerge', 16);
INSERT INTO message_text(message_text, rank) VALUES ('pgsz', 4050);
)sql";

}  // namespace

std::vector<std::pair<std::size_t, std::size_t>> match_ranges(std::string_view text,
                                                              std::string_view query) {
    return ranges_of(text, query_words(query));
}

namespace {

// One file of the index, used by one thread at a time.
struct IndexFile {
    stdfs::path path;
    sqlite3* db = nullptr;
    bool rebuilt = false;  // found unusable when opened, and started afresh
    std::unique_ptr<Statement> read_body;

    IndexFile() = default;
    IndexFile(const IndexFile&) = delete;
    IndexFile& operator=(const IndexFile&) = delete;
    ~IndexFile() { close(); }
    void close() {
        read_body.reset();
        if (db != nullptr) sqlite3_close_v2(db);
        db = nullptr;
    }

    // Opens the file, building an empty index when it is missing, damaged
    // or of another version.
    void open_or_create(stdfs::path file);
    void start_afresh();

    // A message's text by row id; prepared once per connection.
    Statement& body() {
        if (!read_body) {
            read_body =
                std::make_unique<Statement>(db, "SELECT body FROM message_text WHERE rowid = ?1");
        }
        return *read_body;
    }

    std::size_t count(const char* sql) {
        Statement s(db, sql);
        return s.step() ? static_cast<std::size_t>(s.integer(0)) : 0;
    }

    void open(const stdfs::path& file) {
        close();
        prepare_sqlite();
        const std::string name = fs::path_text(file);
        const int rc = sqlite3_open_v2(name.c_str(), &db,
                                       SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE |
                                           SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_EXRESCODE,
                                       nullptr);
        if (rc != SQLITE_OK) {
            std::string what = db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
            close();
            throw IndexError(rc, "Arama dizini açılamadı: " + what);
        }
        sqlite3_busy_timeout(db, 5000);
        register_tokenizer(db);
    }

    int user_version() {
        Statement s(db, "PRAGMA user_version");
        return s.step() ? static_cast<int>(s.integer(0)) : 0;
    }

    bool has_tables() {
        Statement s(db,
                    "SELECT count(*) FROM sqlite_schema WHERE name IN "
                    "('conversations', 'settings', 'message_text', 'words')");
        return s.step() && s.integer(0) == 4;
    }

    bool is_empty_file() {
        Statement s(db, "SELECT count(*) FROM sqlite_schema");
        return s.step() && s.integer(0) == 0;
    }

    // The file is a copy of the archive: a crash of the program loses
    // nothing (WAL), a power cut may damage it and it is built again when
    // SQLite says so. Waiting for the disk at every checkpoint had made
    // indexing about twice as slow.
    void set_journal() {
        exec(db, "PRAGMA journal_mode = WAL");
        exec(db, "PRAGMA synchronous = OFF");
    }

    void create() {
        set_journal();
        exec(db, "BEGIN");
        exec(db, SCHEMA);
        exec(db, ("PRAGMA user_version = " + std::to_string(INDEX_VERSION)).c_str());
        exec(db, "COMMIT");
    }

    bool setting(std::string_view name, bool fallback) {
        Statement s(db, "SELECT value FROM settings WHERE name = ?1");
        s.bind(1, name);
        return s.step() ? s.integer(0) != 0 : fallback;
    }
};

void remove_index_files(const stdfs::path& path) {
    std::error_code ec;
    for (const char* side : {"", "-wal", "-shm", "-journal"}) {
        stdfs::path p = path;
        p += side;
        stdfs::remove(p, ec);
    }
}

void IndexFile::open_or_create(stdfs::path file) {
    path = std::move(file);
    try {
        open(path);
        if (user_version() == INDEX_VERSION && has_tables()) {
            set_journal();
            return;
        }
        if (is_empty_file()) {
            create();
            return;
        }
    } catch (const IndexError& e) {
        // A file we may not open or that another process holds is no reason
        // to throw the index away; damage and foreign schemas are.
        const int primary = e.code() & 0xff;
        if (!e.damaged() && primary != SQLITE_ERROR) throw;
    }
    // Damaged, of another version, or not ours: start afresh.
    start_afresh();
}

void IndexFile::start_afresh() {
    close();
    remove_index_files(path);
    rebuilt = true;
    open(path);
    create();
}

// The file a conversation's messages are indexed in. Fixed by its id (a
// hash that does not change between builds), so each file holds its own
// conversations whole and the files are brought up to date side by side.
std::size_t part_of(std::string_view id) {
    std::uint64_t h = 0xcbf29ce484222325ULL;  // FNV-1a
    for (char c : id) {
        h ^= static_cast<unsigned char>(c);
        h *= 0x100000001b3ULL;
    }
    return static_cast<std::size_t>(h % INDEX_PARTS);
}

stdfs::path part_path(const stdfs::path& main, std::size_t part) {
    if (part == 0) return main;
    stdfs::path p = main;
    p.replace_filename(main.stem().string() + "-" + std::to_string(part + 1) +
                       main.extension().string());
    return p;
}

IndexUpdate update_file(IndexFile& file, const std::vector<const Conversation*>& archive, bool mask,
                        const ProgressCallback& progress) {
    sqlite3* db = file.db;
    IndexUpdate result;

    // Indexed with the other masking: every text must be indexed again, so
    // the tables start empty (deleting every row from FTS5 would tokenize
    // each text once more only to leave delete markers behind). Dropped and
    // made again in one transaction, with the file left in place for the
    // window's search connection.
    // The pages freed are overwritten with zeros, so that no text indexed
    // unmasked stays in the file once masking is back on.
    if (file.setting("masked", true) != mask) {
        exec(db, "PRAGMA secure_delete = ON");
        exec(db, "BEGIN");
        exec(db,
             "DROP TABLE message_text; DROP TABLE words; DROP TABLE conversations; "
             "DROP TABLE settings;");
        exec(db, SCHEMA);
        exec(db, "COMMIT");
        exec(db, "PRAGMA secure_delete = OFF");
    }

    struct Known {
        std::int64_t key;
        std::int64_t first_row;
        std::int64_t row_count;
        std::string signature;
        std::string record_uid;
        std::string source_tool_id;
        std::string title;
        std::string updated_at;
    };
    std::unordered_map<std::string, Known> known;
    {
        Statement s(db,
                    "SELECT id, key, first_row, row_count, signature, record_uid, "
                    "source_tool_id, title, updated_at FROM conversations");
        while (s.step()) {
            known.emplace(std::string(s.text(0)),
                          Known{s.integer(1), s.integer(2), s.integer(3), std::string(s.text(4)),
                                std::string(s.text(5)), std::string(s.text(6)),
                                std::string(s.text(7)), std::string(s.text(8))});
        }
    }
    std::int64_t next_row = 0;
    {
        Statement s(db, "SELECT coalesce(max(first_row + row_count), 0) FROM conversations");
        if (s.step()) next_row = s.integer(0);
    }

    // Oldest first, so the most recently changed conversations get the
    // highest keys and come first in results.
    std::vector<const Conversation*> order = archive;
    std::stable_sort(order.begin(), order.end(), [](const Conversation* a, const Conversation* b) {
        return a->updated_at < b->updated_at;
    });

    Statement remove_rows(db, "DELETE FROM message_text WHERE rowid BETWEEN ?1 AND ?2");
    Statement remove_conversation(db, "DELETE FROM conversations WHERE key = ?1");
    Statement add_conversation(
        db,
        "INSERT INTO conversations(id, record_uid, source_tool_id, title, updated_at, "
        "signature, first_row, row_count) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)");
    Statement add_message(db, "INSERT INTO message_text(rowid, body) VALUES (?1, ?2)");
    Statement restate(db,
                      "UPDATE conversations SET record_uid = ?2, source_tool_id = ?3, title = ?4, "
                      "updated_at = ?5 WHERE key = ?1");

    // The words this update indexes, each written once, with the batch it
    // first came in. Words of removed messages stay: they only cost an
    // empty alternative.
    WordSet words(true);
    gathered_words = &words;
    struct StopGathering {
        ~StopGathering() { gathered_words = nullptr; }
    } stop_gathering;
    Statement add_word(db, "INSERT OR IGNORE INTO words(word) VALUES (?1)");
    std::size_t stored = words.mark();
    const auto store_words = [&] {
        words.for_each_since(stored, [&](std::string_view w) { add_word.bind(1, w).run(); });
        stored = words.mark();
    };

    const auto drop = [&](const Known& k) {
        remove_rows.bind(1, k.first_row).bind(2, k.first_row + k.row_count - 1).run();
        remove_conversation.bind(1, k.key).run();
    };

    std::unordered_set<std::string_view> present;
    std::uint64_t since_commit = 0;
    exec(db, "BEGIN");
    for (std::size_t n = 0; n < order.size(); ++n) {
        const Conversation& c = *order[n];
        if (!present.insert(c.id).second) continue;  // one conversation per id
        const std::string sig = signature(c, mask);
        const auto old = known.find(c.id);
        if (old != known.end() && old->second.signature == sig) {
            const Known& k = old->second;
            if (k.record_uid != c.record_uid || k.source_tool_id != c.source_tool_id ||
                k.title != c.title || k.updated_at != c.updated_at) {
                restate.bind(1, k.key)
                    .bind(2, c.record_uid)
                    .bind(3, c.source_tool_id)
                    .bind(4, c.title)
                    .bind(5, c.updated_at)
                    .run();
            }
            ++result.unchanged;
            continue;
        }
        if (old != known.end()) drop(old->second);
        const std::size_t count =
            std::min<std::size_t>(c.messages.size(), static_cast<std::size_t>(MAX_MESSAGES));
        // One row at least, so every conversation's first_row is its own.
        const auto rows = std::max<std::int64_t>(static_cast<std::int64_t>(count), 1);
        const std::int64_t first_row = next_row;
        next_row += rows;
        add_conversation.bind(1, c.id)
            .bind(2, c.record_uid)
            .bind(3, c.source_tool_id)
            .bind(4, c.title)
            .bind(5, c.updated_at)
            .bind(6, sig)
            .bind(7, first_row)
            .bind(8, rows)
            .run();
        for (std::size_t i = 0; i < count; ++i) {
            const std::string& content = c.messages[i].content;
            if (content.empty()) continue;
            const std::int64_t rowid = first_row + static_cast<std::int64_t>(i);
            // The text bound lives until run() is done: the archive's, or
            // the masked copy, a temporary of this full expression.
            if (mask) {
                add_message.bind(1, rowid)
                    .bind_unchanged_until_step(2, security::redact_secrets(content))
                    .run();
            } else {
                add_message.bind(1, rowid).bind_unchanged_until_step(2, content).run();
            }
            result.text_bytes += content.size();
            since_commit += content.size();
        }
        ++result.indexed;
        if (since_commit >= COMMIT_BYTES) {
            store_words();
            exec(db, "COMMIT");
            exec(db, "BEGIN");
            since_commit = 0;
        }
        if (progress && (n % 64) == 0) {
            progress(static_cast<double>(n) / static_cast<double>(order.size()),
                     "Mesajlar dizinleniyor");
        }
    }
    for (const auto& [id, k] : known) {
        if (present.contains(id)) continue;
        drop(k);
        ++result.removed;
    }
    Statement set(db, "INSERT OR REPLACE INTO settings(name, value) VALUES ('masked', ?1)");
    set.bind(1, std::int64_t{mask ? 1 : 0}).run();
    store_words();
    exec(db, "COMMIT");
    // A first build leaves only its batches' segments, one per 64 MB of
    // text. Automerge waits for 16 of a level (FTS5's 4 merged a 1 GB
    // build's segments over and over, a sixth of its processor time, for
    // queries no faster); merging them into one ('optimize') would
    // rewrite the whole index once more, a quarter of a 1 GB build, for
    // queries that stay well within their time without it. A large update of an index that
    // held conversations leaves delete markers and many small segments
    // behind, which made queries several times slower: that one is merged.
    const std::size_t churn = result.indexed + result.removed;
    const bool large = churn > 0 && churn * 2 >= std::max(order.size(), known.size());
    if (large && !known.empty()) {
        if (progress) progress(0.99, "Dizin sıkıştırılıyor");
        exec(db, "INSERT INTO message_text(message_text) VALUES ('optimize')");
    }
    // The log is folded into the file so it does not stay as large as the
    // update.
    if (large) exec(db, "PRAGMA wal_checkpoint(TRUNCATE)");
    return result;
}

// Runs one file's update, building the file anew when it broke under us:
// the index is only a copy. Nothing of a failed or abandoned update stays
// half-written; the batches committed before it stay, and the next update
// goes on from them.
IndexUpdate update_or_rebuild(IndexFile& file, const std::vector<const Conversation*>& archive,
                              bool mask, const ProgressCallback& progress) {
    const auto roll_back = [&file] {
        if (sqlite3_get_autocommit(file.db) == 0) {
            sqlite3_exec(file.db, "ROLLBACK", nullptr, nullptr, nullptr);
        }
    };
    try {
        return update_file(file, archive, mask, progress);
    } catch (const IndexError& e) {
        roll_back();
        if (!e.damaged()) throw;
    } catch (...) {
        roll_back();
        throw;
    }
    file.start_afresh();
    return update_file(file, archive, mask, progress);
}

// A conversation with matching rows in one file, before its snippet is made.
struct Group {
    IndexFile* file = nullptr;
    std::int64_t first_row = 0;
    ConversationHit hit;
    std::vector<std::size_t> candidates;  // the earliest matching messages
};

struct FileMatches {
    std::vector<Group> groups;  // last indexed first
    bool more = false;
};

// Whether a word of `text` starts with `prefix`.
bool has_word_starting(std::string_view text, std::string_view prefix) {
    bool found = false;
    const char first = prefix.front();  // a word: never empty
    for_each_word(text, [&](const Word& w) {
        // Most words differ in their first byte: no call for those.
        found = !w.folded.empty() && w.folded.front() == first && w.folded.starts_with(prefix);
        return !found;
    });
    return found;
}

constexpr const char* CONVERSATION_COLUMNS =
    "SELECT first_row, row_count, id, record_uid, source_tool_id, title, updated_at "
    "FROM conversations ";

// Matching rows of one file, newest first, gathered into their
// conversations up to the limit. With a prefix to verify, a row only
// counts when a word of its text starts with it, and reading stops once
// VERIFY_ROWS rows of the conversations asked for did not.
class Gathering {
  public:
    Gathering(IndexFile& file, std::string_view verify, const SearchOptions& options,
              FileMatches& matched)
        : file_(file), verify_(verify), options_(options), matched_(matched) {}

    // The conversation holding the rows [first, first + count), whose
    // columns `about` has as CONVERSATION_COLUMNS lists them.
    void enter(std::int64_t first, std::int64_t count, const Statement& about) {
        current_first_ = first;
        current_end_ = first + count;
        in_group_ = false;
        skipping_ = !options_.tool_id.empty() && about.text(4) != options_.tool_id;
        if (!skipping_) {
            pending_.file = &file_;
            pending_.first_row = first;
            pending_.hit = ConversationHit{};
            pending_.hit.id = about.text(2);
            pending_.hit.record_uid = about.text(3);
            pending_.hit.source_tool_id = about.text(4);
            pending_.hit.title = about.text(5);
            pending_.hit.updated_at = about.text(6);
        }
    }

    bool covers(std::int64_t rowid) const {
        return rowid >= current_first_ && rowid < current_end_;
    }
    // A row that belongs to no conversation (left by a damaged update).
    void enter_nothing(std::int64_t rowid) {
        current_first_ = rowid;
        current_end_ = rowid + 1;
        skipping_ = true;
    }

    enum class Step { next, full, out_of_rows };
    // Takes a row of the current conversation. `body` is read only when
    // there is a prefix to verify.
    template <typename Body>
    Step take(std::int64_t rowid, const Body& body) {
        if (skipping_) return Step::next;
        if (!verify_.empty() && !has_word_starting(body(), verify_)) {
            return ++missed_ > VERIFY_ROWS ? Step::out_of_rows : Step::next;
        }
        std::vector<Group>& groups = matched_.groups;
        if (!in_group_) {
            if (groups.size() == options_.limit) {
                matched_.more = true;
                return Step::full;
            }
            groups.push_back(std::move(pending_));
            pending_ = Group{};
            in_group_ = true;
        }
        const auto message = static_cast<std::size_t>(rowid - current_first_);
        Group& g = groups.back();
        ++g.hit.hits;
        g.hit.first_message = message;  // rows come last message first
        g.candidates.push_back(message);
        if (g.candidates.size() > SNIPPET_CANDIDATES) g.candidates.erase(g.candidates.begin());
        return Step::next;
    }

  private:
    IndexFile& file_;
    std::string_view verify_;
    const SearchOptions& options_;
    FileMatches& matched_;
    Group pending_;
    // Rows [current_first_, current_end_) are the current conversation's.
    std::int64_t current_first_ = 0;
    std::int64_t current_end_ = 0;
    bool skipping_ = false;
    bool in_group_ = false;
    std::size_t missed_ = 0;
};

// Gathers the conversations of the rows `expression` matches, verifying
// `verify` when it is not empty: false when the rows to verify ran out.
bool collect_matches(IndexFile& file, const std::string& expression, std::string_view verify,
                     const SearchOptions& options, FileMatches& matched) {
    sqlite3* db = file.db;
    std::string sql = verify.empty() ? "SELECT rowid" : "SELECT rowid, body";
    sql += " FROM message_text ";
    if (!expression.empty()) sql += "WHERE message_text MATCH ?1 ";
    sql += "ORDER BY rowid DESC";
    Statement matches(db, sql.c_str());
    if (!expression.empty()) matches.bind(1, expression);
    // The conversation a row belongs to: the one that starts at or before it.
    Statement about(db, (std::string(CONVERSATION_COLUMNS) +
                         "WHERE first_row <= ?1 ORDER BY first_row DESC LIMIT 1")
                            .c_str());
    Gathering gathering(file, verify, options, matched);
    while (matches.step()) {
        const std::int64_t rowid = matches.integer(0);
        if (!gathering.covers(rowid)) {
            about.bind(1, rowid);
            if (about.step() && rowid < about.integer(0) + about.integer(1)) {
                gathering.enter(about.integer(0), about.integer(1), about);
            } else {
                gathering.enter_nothing(rowid);
            }
            about.reset();
        }
        const auto step = gathering.take(rowid, [&] { return matches.text(1); });
        if (step == Gathering::Step::full) break;
        if (step == Gathering::Step::out_of_rows) return false;
    }
    return true;
}

// Gathers the conversations with a row holding a word that starts with
// `verify`, reading the conversations asked for newest first: false when
// the rows to verify ran out.
bool collect_verified(IndexFile& file, std::string_view verify, const SearchOptions& options,
                      FileMatches& matched) {
    sqlite3* db = file.db;
    Statement conversations(db, (std::string(CONVERSATION_COLUMNS) +
                                 "WHERE ?1 = '' OR source_tool_id = ?1 ORDER BY first_row DESC")
                                    .c_str());
    conversations.bind(1, options.tool_id);
    Statement rows(db,
                   "SELECT rowid, body FROM message_text WHERE rowid BETWEEN ?1 AND ?2 "
                   "ORDER BY rowid DESC");
    Gathering gathering(file, verify, options, matched);
    while (conversations.step()) {
        const std::int64_t first = conversations.integer(0);
        const std::int64_t count = conversations.integer(1);
        gathering.enter(first, count, conversations);
        rows.bind(1, first).bind(2, first + count - 1);
        while (rows.step()) {
            const auto step = gathering.take(rows.integer(0), [&] { return rows.text(1); });
            if (step == Gathering::Step::full) return true;
            if (step == Gathering::Step::out_of_rows) return false;
        }
        rows.reset();
    }
    return true;
}

FileMatches match_file(IndexFile& file, const QueryWords& q, const SearchOptions& options) {
    FileMatches matched;
    if (!q.last_is_prefix) {
        collect_matches(file, match_expression(q, nullptr), {}, options, matched);
        return matched;
    }
    // The word being typed, when it may become few enough words, is their
    // OR: FTS5 reads those lists side by side and stops with the limit.
    std::string end = q.words.back();
    end.back() = static_cast<char>(static_cast<unsigned char>(end.back()) + 1);
    std::vector<std::string> alternatives;
    Statement list(file.db,
                   "SELECT word FROM words WHERE word >= ?1 AND word < ?2 ORDER BY word "
                   "LIMIT ?3");
    list.bind(1, q.words.back()).bind(2, end).bind(3, MAX_ALTERNATIVES + 1);
    while (list.step()) alternatives.emplace_back(list.text(0));
    if (alternatives.empty()) return matched;
    if (alternatives.size() <= static_cast<std::size_t>(MAX_ALTERNATIVES)) {
        collect_matches(file, match_expression(q, &alternatives), {}, options, matched);
        return matched;
    }
    // A prefix of more words has no index of its own (prefix indexes
    // made indexing a third slower) and FTS5 would merge the lists of all
    // its words before the first row comes. Such a prefix is common, so
    // the rows the other words find (every row when there are none; the
    // conversations of the tool asked for, when one is) are read newest
    // first and kept when a word of theirs starts with it; the limit is
    // met within a few rows. One that VERIFY_ROWS rows lack is rare there,
    // and FTS5's merge of its lists is then the cheaper way.
    QueryWords complete = q;
    complete.words.pop_back();
    complete.last_is_prefix = false;
    const bool verified =
        complete.words.empty() && !options.tool_id.empty()
            ? collect_verified(file, q.words.back(), options, matched)
            : collect_matches(file,
                              complete.words.empty() ? "" : match_expression(complete, nullptr),
                              q.words.back(), options, matched);
    if (verified) return matched;
    matched = FileMatches{};
    collect_matches(file, match_expression(q, nullptr), {}, options, matched);
    return matched;
}

void make_hit_snippet(Group& g, const QueryWords& q) {
    std::size_t best_count = 0;
    std::string best_text;
    std::vector<std::pair<std::size_t, std::size_t>> best_marks;
    // Candidates were kept last first; the earliest wins a tie.
    for (auto it = g.candidates.rbegin(); it != g.candidates.rend(); ++it) {
        Statement& body = g.file->body();
        body.bind(1, g.first_row + static_cast<std::int64_t>(*it));
        if (body.step()) {
            const std::string_view text = body.text(0);
            auto marks = ranges_of(text, q);
            if (best_text.empty() || marks.size() > best_count) {
                best_count = marks.size();
                best_text.assign(text);
                best_marks = std::move(marks);
                g.hit.best_message = *it;
            }
        }
        body.reset();
    }
    make_snippet(best_text, best_marks, g.hit);
}

}  // namespace

struct MessageIndex::Impl {
    std::array<IndexFile, INDEX_PARTS> files;
};

stdfs::path MessageIndex::default_path() { return state_dir() / stdfs::path(INDEX_FILE_NAME); }

MessageIndex::MessageIndex(stdfs::path file)
    : path_(std::move(file)), impl_(std::make_unique<Impl>()) {
    if (path_.has_parent_path()) stdfs::create_directories(path_.parent_path());
    for (std::size_t part = 0; part < INDEX_PARTS; ++part) {
        impl_->files[part].open_or_create(part_path(path_, part));
        rebuilt_ = rebuilt_ || impl_->files[part].rebuilt;
    }
}

MessageIndex::~MessageIndex() = default;

IndexUpdate MessageIndex::update(const std::vector<Conversation>& archive, bool mask,
                                 const ProgressCallback& progress) {
    std::vector<std::vector<const Conversation*>> shares(INDEX_PARTS);
    for (const Conversation& c : archive) shares[part_of(c.id)].push_back(&c);

    // The first file is brought up to date on this thread, reporting
    // progress; the others each on a thread of their own. FTS5 builds an
    // index on one thread per database, so this is what spreads indexing
    // over the cores.
    struct Abandoned {};
    std::atomic<bool> abandon{false};
    std::vector<std::atomic<double>> done(INDEX_PARTS);
    std::vector<IndexUpdate> results(INDEX_PARTS);
    std::vector<std::exception_ptr> errors(INDEX_PARTS);
    const auto run = [&](std::size_t part, const ProgressCallback& report) {
        try {
            results[part] = update_or_rebuild(impl_->files[part], shares[part], mask,
                                              [&, part](double fraction, std::string_view label) {
                                                  if (abandon) throw Abandoned{};
                                                  done[part] = fraction;
                                                  if (report) report(fraction, label);
                                              });
            done[part] = 1.0;
        } catch (...) {
            errors[part] = std::current_exception();
            abandon = true;
        }
    };
    const auto overall = [&] {
        double sum = 0;
        for (const auto& d : done) sum += d;
        return sum / static_cast<double>(INDEX_PARTS);
    };
    // The caller's progress may throw to stop the update; the other files
    // then stop at their next report.
    const ProgressCallback report = [&](double, std::string_view label) {
        if (progress) progress(overall(), label);
    };
    {
        std::vector<std::jthread> others;
        for (std::size_t part = 1; part < INDEX_PARTS; ++part) {
            others.emplace_back([&run, part] { run(part, {}); });
        }
        run(0, report);
        // Progress goes on while the others finish.
        const auto all_done = [&] {
            for (const auto& d : done) {
                if (d < 1.0) return false;
            }
            return true;
        };
        while (!abandon && !all_done()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            try {
                report(overall(), "Mesajlar dizinleniyor");
            } catch (...) {
                errors[0] = std::current_exception();
                abandon = true;
            }
        }
    }
    // The first real error wins over the stops it caused elsewhere.
    std::exception_ptr first;
    for (const std::exception_ptr& e : errors) {
        if (!e) continue;
        try {
            std::rethrow_exception(e);
        } catch (const Abandoned&) {
            continue;
        } catch (...) {
            if (!first) first = e;
        }
    }
    if (first) std::rethrow_exception(first);

    IndexUpdate total;
    for (const IndexUpdate& r : results) {
        total.indexed += r.indexed;
        total.unchanged += r.unchanged;
        total.removed += r.removed;
        total.text_bytes += r.text_bytes;
    }
    if (progress) progress(1.0, "Mesajlar dizinlendi");
    return total;
}

SearchResult MessageIndex::search(std::string_view query, const SearchOptions& options) const {
    SearchResult result;
    const QueryWords q = query_words(query);
    if (q.words.empty() || options.limit == 0) return result;

    // Each file's conversations come last indexed first, which after a
    // build is most recently changed first; the files' lists are merged
    // by that same order.
    std::vector<Group> merged;
    for (IndexFile& file : impl_->files) {
        FileMatches found = match_file(file, q, options);
        result.more = result.more || found.more;
        std::vector<Group> both;
        both.reserve(merged.size() + found.groups.size());
        auto a = merged.begin();
        auto b = found.groups.begin();
        while (a != merged.end() || b != found.groups.end()) {
            const bool take_b = a == merged.end() ||
                                (b != found.groups.end() && b->hit.updated_at > a->hit.updated_at);
            both.push_back(std::move(take_b ? *b++ : *a++));
        }
        merged = std::move(both);
    }
    if (merged.size() > options.limit) {
        merged.resize(options.limit);
        result.more = true;
    }
    for (Group& g : merged) {
        make_hit_snippet(g, q);
        result.conversations.push_back(std::move(g.hit));
    }
    return result;
}

std::size_t MessageIndex::conversation_count() const {
    std::size_t total = 0;
    for (IndexFile& file : impl_->files) total += file.count("SELECT count(*) FROM conversations");
    return total;
}

std::size_t MessageIndex::message_count() const {
    std::size_t total = 0;
    for (IndexFile& file : impl_->files) total += file.count("SELECT count(*) FROM message_text");
    return total;
}

bool MessageIndex::masked() const {
    for (IndexFile& file : impl_->files) {
        if (!file.setting("masked", true)) return false;
    }
    return true;
}

}  // namespace qv::search
