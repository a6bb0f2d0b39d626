/*
 * Opens a tool's SQLite store, finds the reader that knows its layout, and reads its
 * conversations, falling back to the generic SQLite adapter when no reader knows it. A Store lists
 * the database's tables once, then answers table and column checks that each reader's recognise
 * uses. StoreRegistry keeps one reader per tool in a fixed order, and the first reader that
 * recognises the store wins. read_known_store turns open, recognition and read errors into "no
 * reader" or "no conversations".
 */
#include "discovery/stores/store_registry.h"

#include <algorithm>

#include "discovery/adapters/base_adapter.h"
#include "discovery/adapters/generic_sqlite_adapter.h"
#include "discovery/adapters/store_access.h"
#include "discovery/formats/registry.h"
#include "discovery/stores/readers.h"

namespace qv::discovery::stores {

// The table names are read once, here. A table created after the Store is built is not seen.
Store::Store(const sqlite::Database& db, std::filesystem::path path)
    : db_(db), path_(std::move(path)), tables_(db.tables()) {}

bool Store::has_table(std::string_view name) const {
    return std::find(tables_.begin(), tables_.end(), name) != tables_.end();
}

// The table check comes first, so a missing table never reaches table_columns. An empty list of
// columns is true for any table that exists.
bool Store::has_columns(std::string_view table,
                        std::initializer_list<std::string_view> columns) const {
    if (!has_table(table)) return false;
    const std::vector<std::string> present = db_.table_columns(table);
    return std::all_of(columns.begin(), columns.end(), [&present](std::string_view column) {
        return std::find(present.begin(), present.end(), column) != present.end();
    });
}

// The order matters, because recognise returns the first reader that matches.
StoreRegistry::StoreRegistry() {
    // The extensions' items of an editor's shared store first: for their
    // own tool they are all that is read of it (Cursor's global store too).
    readers_.push_back(make_cody_store_reader());
    readers_.push_back(make_twinny_store_reader());
    readers_.push_back(make_crush_store_reader());
    readers_.push_back(make_opencode_store_reader());
    readers_.push_back(make_goose_store_reader());
    readers_.push_back(make_anythingllm_store_reader());
    readers_.push_back(make_cursor_global_store_reader());
    readers_.push_back(make_cursor_workspace_store_reader());
    readers_.push_back(make_warp_store_reader());
    readers_.push_back(make_llm_store_reader());
    readers_.push_back(make_amazon_q_store_reader());
    readers_.push_back(make_zed_threads_store_reader());
    readers_.push_back(make_openclaw_store_reader());
}

StoreRegistry::~StoreRegistry() = default;

// This is a function-local static, built on the first call and shared by every later one.
const StoreRegistry& StoreRegistry::shipped() {
    static const StoreRegistry registry;
    return registry;
}

const StoreReader* StoreRegistry::recognise(const Store& store, std::string_view tool_id) const {
    for (const auto& reader : readers_) {
        // A reader marked own_tool_only is asked only when the tool being read is its own. For
        // example, a reader whose tool id is "twinny" is skipped for any other tool_id.
        if (reader->own_tool_only() && reader->tool(store.path()).id != tool_id) continue;
        if (reader->recognise(store)) return reader.get();
    }
    return nullptr;
}

std::optional<std::vector<Conversation>> read_known_store(const std::filesystem::path& path,
                                                          const DetectedTool& tool,
                                                          std::int64_t limit,
                                                          bool attribute_to_reader) {
    // A limit of 0 or less gives no reader. read_store then hands the same limit to the generic
    // adapter.
    if (limit <= 0) return std::nullopt;
    // These are optionals so they can be built inside the try and still be used after it. The
    // store holds a reference to *db, and db is declared first, so it is destroyed after store.
    std::optional<sqlite::Database> db;
    const StoreReader* reader = nullptr;
    std::optional<Store> store;
    try {
        db.emplace(open_store_in_place(path));
        store.emplace(*db, path);
        reader = StoreRegistry::shipped().recognise(*store, tool.id());
    } catch (const sqlite::SqliteError&) {
        return std::nullopt;
    } catch (const std::filesystem::filesystem_error&) {
        return std::nullopt;
    }
    if (reader == nullptr) return std::nullopt;
    // When the conversations are attributed to the reader's tool, only the id and name of that
    // tool are filled in.
    DetectedTool owner;
    if (attribute_to_reader) {
        const formats::ToolRef ref = reader->tool(path);
        owner.definition.id = std::string(ref.id);
        owner.definition.name = std::string(ref.name);
    }
    try {
        std::vector<Conversation> read =
            reader->read(*store, attribute_to_reader ? owner : tool, limit);
        // This enforces the limit even for a reader that ignores it, as twinny's read does.
        keep_at_most(read, limit);
        return read;
    } catch (const sqlite::SqliteError&) {
        // Locked, damaged or changed under us: nothing, as for any store.
        return std::vector<Conversation>{};
    }
}

std::vector<Conversation> read_store(const std::filesystem::path& path, const DetectedTool& tool,
                                     std::int64_t limit, bool attribute_to_reader) {
    if (std::optional<std::vector<Conversation>> known =
            read_known_store(path, tool, limit, attribute_to_reader))
        return std::move(*known);
    return GenericSQLiteAdapter().discover_database(path, tool, limit);
}

}  // namespace qv::discovery::stores
