// Zed's agent threads, threads/threads.db: "threads" (id, summary,
// updated_at, data_type, data), where "data" is the thread as JSON, kept
// as it is ("json") or zstd-compressed ("zstd"). Messages carry no times.
#include "core/json/parse.h"
#include "discovery/extraction/files.h"
#include "discovery/formats/conversation_builder.h"
#include "discovery/formats/zed_thread.h"
#include "discovery/stores/readers.h"
#include "discovery/stores/store_values.h"
#include "discovery/stores/zstd_blob.h"

namespace qv::discovery::stores {

namespace {

class ZedThreadsStoreReader final : public StoreReader {
  public:
    std::string_view format() const override { return "zed-threads"; }

    bool recognise(const Store& store) const override {
        return store.has_columns("threads", {"id", "summary", "data_type", "data"});
    }

    formats::ToolRef tool(const std::filesystem::path&) const override { return {"zed", "Zed"}; }

    std::vector<Conversation> read(const Store& store, const DetectedTool& tool,
                                   std::int64_t limit) const override {
        // Without updated_at the query selects NULL in its place and orders by rowid instead.
        // Column 2 keeps its position either way, and the most recently inserted threads come
        // first.
        const bool has_updated = store.has_columns("threads", {"updated_at"});
        // Blobs larger than a history file may be are not even fetched.
        sqlite::Statement rows = store.db().prepare(
            "SELECT id, summary, " + std::string(has_updated ? "updated_at" : "NULL") +
            ", data_type, data FROM threads "
            "WHERE length(data) <= ? ORDER BY " +
            (has_updated ? "updated_at" : "rowid") + " DESC LIMIT ?");
        // Parameter 1 caps the stored blob size in bytes and parameter 2 is the caller's limit, so
        // at most `limit` rows are examined.
        rows.bind(1, MAX_FILE_BYTES);
        rows.bind(2, limit);
        std::vector<Conversation> out;
        while (rows.step()) {
            const std::string id = text_column(rows, 0);
            std::optional<json::Value> thread;
            // Only a data_type of exactly "zstd" is inflated. Any other type is read as stored
            // JSON through json_column.
            if (text_column(rows, 3) == "zstd") {
                const std::optional<std::string> json =
                    inflate_zstd(rows.bytes(4), static_cast<std::size_t>(MAX_FILE_BYTES));
                if (json) {
                    if (auto parsed = json::parse(*json)) thread = std::move(parsed.value());
                }
            } else {
                thread = json_column(rows, 4);
            }
            // Threads whose data cannot be inflated or parsed are skipped silently, so fewer than
            // `limit` conversations can come back.
            if (!thread) continue;
            formats::ConversationBuilder c(tool, format());
            c.session_id(id);
            c.title(text_column(rows, 1));
            c.updated_at(text_column(rows, 2));
            // The messages are filled from the parsed JSON after id, title and time are already
            // set on the builder.
            formats::zed_thread(*thread, c);
            if (auto conversation =
                    std::move(c).finish(store.path(), id, formats::mtime_of(store.path())))
                out.push_back(std::move(*conversation));
        }
        return out;
    }
};

}  // namespace

std::unique_ptr<StoreReader> make_zed_threads_store_reader() {
    return std::make_unique<ZedThreadsStoreReader>();
}

}  // namespace qv::discovery::stores
