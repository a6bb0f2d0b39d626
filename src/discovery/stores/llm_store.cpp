// The llm command line's log, logs.db: "responses" (id, model, prompt,
// system, response, conversation_id, datetime_utc) and "conversations"
// (id, name, model). Every prompt and its response is one row; the rows of
// a conversation id are one conversation (a prompt without one is a
// conversation of its own). A system prompt given with a prompt is shown
// once, and again only when it changes.
#include "discovery/formats/conversation_builder.h"
#include "discovery/stores/readers.h"
#include "discovery/stores/store_values.h"

namespace qv::discovery::stores {

namespace {

class LlmStoreReader final : public StoreReader {
  public:
    std::string_view format() const override { return "llm-sqlite"; }

    bool recognise(const Store& store) const override {
        return store.has_columns("responses", {"prompt", "response", "conversation_id"});
    }

    formats::ToolRef tool(const std::filesystem::path&) const override { return {"llm", "LLM"}; }

    std::vector<Conversation> read(const Store& store, const DetectedTool& tool,
                                   std::int64_t limit) const override {
        const bool names = store.has_columns("conversations", {"id", "name"});
        const bool system = store.has_columns("responses", {"system"});
        const bool model = store.has_columns("responses", {"model"});
        const bool time = store.has_columns("responses", {"datetime_utc"});
        const std::string order = time ? "datetime_utc" : "rowid";
        // A row without a conversation stands alone, under its own id.
        const std::string group = "coalesce(conversation_id, 'row:' || rowid)";
        sqlite::Statement groups = store.db().prepare(
            "SELECT " + group + ", " +
            (names ? "(SELECT name FROM conversations c WHERE c.id = r.conversation_id)" : "NULL") +
            " FROM responses r GROUP BY 1 ORDER BY max(" + order + ") DESC LIMIT ?");
        groups.bind(1, limit);
        const std::string rows_sql =
            "SELECT prompt, response, " + std::string(system ? "system" : "NULL") + ", " +
            (model ? "model" : "NULL") + ", " + (time ? "datetime_utc" : "NULL") +
            " FROM responses r WHERE " + group + " = ? ORDER BY " + order + ", rowid";

        std::vector<Conversation> out;
        while (groups.step()) {
            const std::string id = text_column(groups, 0);
            formats::ConversationBuilder c(tool, format());
            if (id.starts_with("row:")) {
                c.key(id);
            } else {
                c.session_id(id);
            }
            c.title(text_column(groups, 1));
            sqlite::Statement rows = store.db().prepare(rows_sql);
            rows.bind(1, std::string_view(id));
            std::string shown_system;
            while (rows.step()) {
                const std::string at = formats::time_text(rows.value(4));
                if (std::string given = text_column(rows, 2);
                    !given.empty() && given != shown_system) {
                    c.system(given, at);
                    shown_system = std::move(given);
                }
                c.user(text_column(rows, 0), at);
                c.assistant(text_column(rows, 1), at, text_column(rows, 3));
            }
            if (auto conversation =
                    std::move(c).finish(store.path(), id, formats::mtime_of(store.path())))
                out.push_back(std::move(*conversation));
        }
        return out;
    }
};

}  // namespace

std::unique_ptr<StoreReader> make_llm_store_reader() { return std::make_unique<LlmStoreReader>(); }

}  // namespace qv::discovery::stores
