// AnythingLLM's server store, storage/anythingllm.db: "workspace_chats"
// (workspaceId, prompt, response, thread_id, user_id, createdAt in
// milliseconds), where "response" is JSON ({"text", "sources", "type",
// "metrics"}); "workspaces" (id, name, chatModel) and "workspace_threads"
// (id, name) name them. A workspace's own chat of one user is one
// conversation, and so is each thread.
#include "discovery/formats/conversation_builder.h"
#include "discovery/formats/json_input.h"
#include "discovery/stores/readers.h"
#include "discovery/stores/store_values.h"

namespace qv::discovery::stores {

namespace {

// Reads AnythingLLM's SQLite store, checking each optional table and column first so that older
// schemas still yield conversations, with the missing parts left empty.
class AnythingLlmStoreReader final : public StoreReader {
  public:
    std::string_view format() const override { return "anythingllm-sqlite"; }

    bool recognise(const Store& store) const override {
        // Only the chat table's three core columns are required here; threads, users, names and
        // models are optional and are checked again in read.
        return store.has_columns("workspace_chats", {"workspaceId", "prompt", "response"});
    }

    formats::ToolRef tool(const std::filesystem::path&) const override {
        return {"anythingllm", "AnythingLLM"};
    }

    std::vector<Conversation> read(const Store& store, const DetectedTool& tool,
                                   std::int64_t limit) const override {
        // Threads count only when both the chat column and the thread table exist, since the
        // thread id is used both to group rows and to look up a name.
        const bool threads = store.has_columns("workspace_chats", {"thread_id"}) &&
                             store.has_columns("workspace_threads", {"id", "name"});
        const bool users = store.has_columns("workspace_chats", {"user_id"});
        const bool workspaces = store.has_columns("workspaces", {"id", "name"});
        const bool models = workspaces && store.has_columns("workspaces", {"chatModel"});
        // A missing column becomes the literal NULL, which keeps the column positions fixed;
        // groups then merge on it, so without user_id all users of a workspace share one
        // conversation.
        const std::string thread = threads ? "c.thread_id" : "NULL";
        const std::string user = users ? "c.user_id" : "NULL";
        // One row per conversation: its workspace, thread and user, the
        // names and model, newest first.
        sqlite::Statement groups = store.db().prepare(
            "SELECT c.workspaceId, " + thread + ", " + user + ", " +
            (workspaces ? "(SELECT name FROM workspaces w WHERE w.id = c.workspaceId)" : "NULL") +
            ", " +
            (threads ? "(SELECT name FROM workspace_threads t WHERE t.id = c.thread_id)" : "NULL") +
            ", " +
            (models ? "(SELECT chatModel FROM workspaces w WHERE w.id = c.workspaceId)" : "NULL") +
            " FROM workspace_chats c GROUP BY 1, 2, 3 ORDER BY max(c.createdAt) DESC LIMIT ?");
        // The limit caps conversations, not messages: it counts groups, ordered by each group's
        // newest message.
        groups.bind(1, limit);
        // IS rather than = lets a NULL thread or user match the group's NULL, since NULL = NULL is
        // not true and a workspace's own chat would otherwise return no rows; id breaks ties
        // between rows with the same createdAt.
        const std::string rows_sql =
            "SELECT prompt, response, createdAt FROM workspace_chats c WHERE c.workspaceId IS ? "
            "AND " +
            thread + " IS ? AND " + user + " IS ? ORDER BY createdAt, id";

        std::vector<Conversation> out;
        while (groups.step()) {
            const json::Value workspace = groups.value(0);
            const json::Value thread_id = groups.value(1);
            const json::Value user_id = groups.value(2);
            formats::ConversationBuilder c(tool, format());
            // Example: workspace 3, thread 7, user 2 gives workspace:3/thread:7/user:2, while a
            // workspace chat with no thread or user is just workspace:3.
            std::string key = "workspace:" + formats::text_of(workspace);
            if (!thread_id.is_null()) key += "/thread:" + formats::text_of(thread_id);
            if (!user_id.is_null()) key += "/user:" + formats::text_of(user_id);
            c.key(key);
            std::string title = text_column(groups, 4);
            // The thread's name wins, and the workspace's name titles the workspace's own chat.
            if (title.empty()) title = text_column(groups, 3);
            c.title(title);
            c.model(text_column(groups, 5));
            // Prepared again for each group and bound with that group's three values, any of which
            // may be NULL.
            sqlite::Statement rows = store.db().prepare(rows_sql);
            rows.bind(1, workspace);
            rows.bind(2, thread_id);
            rows.bind(3, user_id);
            while (rows.step()) {
                const std::string time = formats::time_text(rows.value(2));
                c.user(text_column(rows, 0), time);
                // A response that parses as JSON gives its text member as the answer, and one that
                // does not is taken as plain text; prompt and answer share the row's createdAt.
                if (const std::optional<json::Value> response = json_column(rows, 1)) {
                    c.assistant(formats::text_at(*response, "text"), time);
                } else {
                    c.assistant(text_column(rows, 1), time);
                }
            }
            if (auto conversation =
                    std::move(c).finish(store.path(), key, formats::mtime_of(store.path())))
                out.push_back(std::move(*conversation));
        }
        return out;
    }
};

}  // namespace

std::unique_ptr<StoreReader> make_anythingllm_store_reader() {
    return std::make_unique<AnythingLlmStoreReader>();
}

}  // namespace qv::discovery::stores
