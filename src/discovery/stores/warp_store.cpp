// Warp's store, warp.sqlite: "ai_queries" (conversation_id, start_ts,
// input, working_directory, model_id), one row per exchange of an agent
// conversation. "input" is JSON: [{"Query": {"text", "context"}}] for what
// the user typed, [] for the exchanges the agent ran on its own. The
// answers live in "agent_tasks" as protocol buffers without a published
// schema; only each task's title (its field 2) is taken from them.
#include <cstdint>

#include "discovery/formats/conversation_builder.h"
#include "discovery/formats/json_input.h"
#include "discovery/stores/readers.h"
#include "discovery/stores/store_values.h"

namespace qv::discovery::stores {

namespace {

using formats::at;
using formats::text_at;

std::optional<std::uint64_t> varint(std::string_view bytes, std::size_t& at) {
    std::uint64_t value = 0;
    for (int shift = 0; shift < 64 && at < bytes.size(); shift += 7) {
        const auto byte = static_cast<unsigned char>(bytes[at++]);
        value |= static_cast<std::uint64_t>(byte & 0x7f) << shift;
        if ((byte & 0x80) == 0) return value;
    }
    return std::nullopt;
}

// The first top-level length-delimited field `field` of a protocol buffer
// message; "" when there is none or the bytes are no such message.
std::string_view proto_text(std::string_view bytes, std::uint64_t field) {
    std::size_t pos = 0;
    while (pos < bytes.size()) {
        const std::optional<std::uint64_t> key = varint(bytes, pos);
        if (!key) return {};
        switch (*key & 7) {
            case 0:
                if (!varint(bytes, pos)) return {};
                break;
            case 1:
                pos += 8;
                break;
            case 5:
                pos += 4;
                break;
            case 2: {
                const std::optional<std::uint64_t> length = varint(bytes, pos);
                if (!length || *length > bytes.size() - std::min(pos, bytes.size())) return {};
                if ((*key >> 3) == field) return bytes.substr(pos, *length);
                pos += *length;
                break;
            }
            default:
                return {};
        }
    }
    return {};
}

// "2025-12-31 19:09:31.418070496" in the ISO form; the zone is not stored.
std::string warp_time(std::string text) {
    if (text.size() >= 19 && text[10] == ' ') text[10] = 'T';
    return text;
}

class WarpStoreReader final : public StoreReader {
  public:
    std::string_view format() const override { return "warp-sqlite"; }

    bool recognise(const Store& store) const override {
        return store.has_columns("ai_queries", {"conversation_id", "start_ts", "input"});
    }

    formats::ToolRef tool(const std::filesystem::path&) const override { return {"warp", "Warp"}; }

    std::vector<Conversation> read(const Store& store, const DetectedTool& tool,
                                   std::int64_t limit) const override {
        const bool has_dir = store.has_columns("ai_queries", {"working_directory"});
        const bool has_model = store.has_columns("ai_queries", {"model_id"});
        const bool has_tasks = store.has_columns("agent_tasks", {"conversation_id", "task"});
        sqlite::Statement conversations = store.db().prepare(
            "SELECT conversation_id FROM ai_queries GROUP BY conversation_id "
            "ORDER BY max(start_ts) DESC LIMIT ?");
        conversations.bind(1, limit);
        const std::string rows_sql = std::string("SELECT input, start_ts, ") +
                                     (has_dir ? "working_directory" : "NULL") + ", " +
                                     (has_model ? "model_id" : "NULL") +
                                     " FROM ai_queries WHERE conversation_id = ? ORDER BY "
                                     "start_ts, id";

        std::vector<Conversation> out;
        while (conversations.step()) {
            const std::string id = text_column(conversations, 0);
            formats::ConversationBuilder c(tool, format());
            c.session_id(id);
            if (has_tasks) c.title(task_title(store, id));
            sqlite::Statement rows = store.db().prepare(rows_sql);
            rows.bind(1, std::string_view(id));
            std::string last_time;
            while (rows.step()) {
                last_time = warp_time(text_column(rows, 1));
                if (const std::string dir = text_column(rows, 2); !dir.empty()) c.workspace(dir);
                if (const std::string model = text_column(rows, 3); !model.empty()) c.model(model);
                const std::optional<json::Value> input = json_column(rows, 0);
                if (!input || !input->is_array()) continue;
                for (const json::Value& entry : input->as_array())
                    c.user(text_at(at(entry, "Query"), "text"), last_time);
            }
            c.updated_at(last_time);
            if (auto conversation =
                    std::move(c).finish(store.path(), id, formats::mtime_of(store.path())))
                out.push_back(std::move(*conversation));
        }
        return out;
    }

  private:
    static std::string task_title(const Store& store, const std::string& conversation) {
        sqlite::Statement task = store.db().prepare(
            "SELECT substr(task, 1, ?) FROM agent_tasks WHERE conversation_id = ? "
            "ORDER BY id LIMIT 1");
        // The title comes first; the rest of the task is not needed.
        task.bind(1, std::int64_t{4096});
        task.bind(2, std::string_view(conversation));
        if (!task.step()) return {};
        const std::string_view bytes = task.bytes(0);
        return std::string(proto_text(bytes, 2));
    }
};

}  // namespace

std::unique_ptr<StoreReader> make_warp_store_reader() {
    return std::make_unique<WarpStoreReader>();
}

}  // namespace qv::discovery::stores
