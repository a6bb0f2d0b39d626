// OpenClaw's per-agent store, agents/<agent>/agent/openclaw-agent.sqlite:
// "transcript_events", one row per entry of a session's transcript, the
// entry the JSON its older JSON Lines transcripts kept one per line (see
// formats/pi_entries.h), some of them zstd-compressed. The columns are
// found by their names, so that the session, the entry and the order are
// read whatever a build calls them.
#include <unordered_map>

#include "core/json/parse.h"
#include "discovery/extraction/files.h"
#include "discovery/formats/conversation_builder.h"
#include "discovery/formats/pi_entries.h"
#include "discovery/stores/readers.h"
#include "discovery/stores/store_values.h"
#include "discovery/stores/zstd_blob.h"

namespace qv::discovery::stores {

namespace {

constexpr std::string_view TABLE = "transcript_events";

// The frame magic of zstd, which the compressed entries start with.
constexpr std::string_view ZSTD_MAGIC = "\x28\xb5\x2f\xfd";

struct Columns {
    std::string session;
    std::string entry;
    std::string order;
};

Columns columns_of(const Store& store) {
    const std::vector<std::string> present = store.db().table_columns(TABLE);
    Columns c;
    c.session = sqlite::pick_column(present, {"session_id", "sessionId", "session_key",
                                              "sessionKey", "session", "transcript_id"});
    c.entry = sqlite::pick_column(present, {"event_json", "entry_json", "payload_json", "payload",
                                            "event", "entry", "data", "json", "body", "content"});
    c.order = sqlite::pick_column(present, {"seq", "sequence", "event_index", "idx", "position",
                                            "line", "ts", "timestamp", "created_at"});
    return c;
}

// A session column's value as a key: its kind and its text, so that the
// number 7 and the text "7" stay apart.
std::string session_key(const json::Value& value) {
    if (value.is_text()) return "t" + value.as_text();
    if (value.is_int()) return "i" + std::to_string(value.as_int());
    return "n";
}

class OpenClawStoreReader final : public StoreReader {
  public:
    std::string_view format() const override { return "openclaw-sqlite"; }

    bool recognise(const Store& store) const override {
        return store.has_table(TABLE) && !columns_of(store).entry.empty();
    }

    formats::ToolRef tool(const std::filesystem::path&) const override {
        return {"openclaw", "OpenClaw"};
    }

    std::vector<Conversation> read(const Store& store, const DetectedTool& tool,
                                   std::int64_t limit) const override {
        const Columns c = columns_of(store);
        const std::string table = sqlite::sql_identifier(TABLE);
        const std::string entry = sqlite::sql_identifier(c.entry);
        // Without a session column the table is one session.
        const std::string session = c.session.empty() ? "NULL" : sqlite::sql_identifier(c.session);
        const std::string order =
            (c.order.empty() ? "" : sqlite::sql_identifier(c.order) + ", ") + "rowid";

        // The sessions written to last first, then the rows of those sessions
        // in their order, found in one pass: a store need not have an index
        // on its session column, and a query per session would read the
        // whole table each time.
        sqlite::Statement sessions =
            store.db().prepare("SELECT " + session + " FROM " + table +
                               " GROUP BY 1 ORDER BY max(rowid) DESC LIMIT ?");
        sessions.bind(1, limit);
        std::vector<std::string> keys;
        std::unordered_map<std::string, std::size_t> chosen;
        while (sessions.step()) {
            keys.push_back(session_key(sessions.value(0)));
            chosen.emplace(keys.back(), keys.size() - 1);
        }
        std::vector<std::vector<std::int64_t>> rows_of(keys.size());
        // Entries larger than a history file may be are not even fetched.
        sqlite::Statement rows =
            store.db().prepare("SELECT " + session + ", rowid FROM " + table + " WHERE length(" +
                               entry + ") <= ? ORDER BY " + order);
        rows.bind(1, MAX_FILE_BYTES);
        while (rows.step()) {
            const auto it = chosen.find(session_key(rows.value(0)));
            if (it != chosen.end()) rows_of[it->second].push_back(rows.value(1).as_int());
        }

        sqlite::Statement fetch =
            store.db().prepare("SELECT " + entry + " FROM " + table + " WHERE rowid = ?");
        std::vector<Conversation> out;
        for (std::size_t s = 0; s < keys.size(); ++s) {
            formats::PiEntries entries;
            // What a session's entries may inflate to together, as for a file:
            // a small row that inflates without bound stops the session here.
            std::int64_t budget = MAX_FILE_BYTES;
            for (const std::int64_t rowid : rows_of[s]) {
                if (budget <= 0) break;
                fetch.reset().bind(1, rowid);
                if (!fetch.step()) continue;
                std::string_view bytes = fetch.bytes(0);
                std::optional<std::string> inflated;
                if (bytes.starts_with(ZSTD_MAGIC)) {
                    inflated = inflate_zstd(bytes, static_cast<std::size_t>(budget));
                    if (!inflated) continue;
                    bytes = *inflated;
                }
                budget -= static_cast<std::int64_t>(bytes.size());
                if (auto parsed = json::parse(bytes); parsed && parsed.value().is_object())
                    entries.add(std::move(parsed.value()));
            }
            if (entries.empty()) continue;
            // The key without its kind: the session's id as the tool wrote it.
            const std::string id = keys[s].substr(1);
            formats::ConversationBuilder conversation(tool, format());
            conversation.session_id(id);
            entries.read_into(conversation);
            if (auto done = std::move(conversation)
                                .finish(store.path(), id, formats::mtime_of(store.path())))
                out.push_back(std::move(*done));
        }
        newest_first(out);
        return out;
    }
};

}  // namespace

std::unique_ptr<StoreReader> make_openclaw_store_reader() {
    return std::make_unique<OpenClawStoreReader>();
}

}  // namespace qv::discovery::stores
