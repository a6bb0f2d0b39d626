// Sourcegraph Cody in VS Code keeps its chats in the editor's global store
// (User/globalStorage/state.vscdb): the member "cody-local-chatHistory-v2"
// of the extension's item ("sourcegraph.cody-ai") maps each account to
// {"chat": {<chat id>: {"id", "chatTitle", "lastInteractionTimestamp",
// "interactions": [{"humanMessage": {"speaker", "text"}, "assistantMessage":
// {"speaker", "text", "model"}}]}}}. Messages carry no times of their own.
// The store is shared by every extension of the editor, so it is read this
// way only for Cody.
#include <algorithm>

#include "discovery/formats/conversation_builder.h"
#include "discovery/formats/json_input.h"
#include "discovery/stores/readers.h"
#include "discovery/stores/store_values.h"
#include "discovery/stores/vscode_items.h"

namespace qv::discovery::stores {

namespace {

using formats::at;
using formats::text_at;

constexpr std::string_view EXTENSION = "sourcegraph.cody-ai";
constexpr std::string_view HISTORY = "cody-local-chatHistory-v2";

void message(const json::Value* m, formats::ConversationBuilder& out) {
    if (m == nullptr) return;
    const std::string_view speaker = text_at(m, "speaker");
    const std::string_view text = text_at(m, "text");
    if (speaker == "human") {
        out.user(text);
    } else if (speaker == "assistant") {
        out.assistant(text, {}, text_at(m, "model"));
    } else {
        out.system(text);
    }
}

class CodyStoreReader final : public StoreReader {
  public:
    std::string_view format() const override { return "cody-vscode"; }

    bool own_tool_only() const override { return true; }

    bool recognise(const Store& store) const override { return has_item(store, EXTENSION); }

    formats::ToolRef tool(const std::filesystem::path&) const override {
        return {"cody", "Sourcegraph Cody"};
    }

    std::vector<Conversation> read(const Store& store, const DetectedTool& tool,
                                   std::int64_t) const override {
        const std::optional<json::Value> history = extension_state(store, EXTENSION, HISTORY);
        if (!history || !history->is_object()) return {};
        std::vector<Conversation> out;
        for (const auto& [account, state] : history->as_object()) {
            const json::Object* chats = formats::object_at(state, "chat");
            if (chats == nullptr) continue;
            for (const auto& [chat_id, chat] : *chats) {
                const json::Array* interactions = formats::array_at(chat, "interactions");
                if (interactions == nullptr) continue;
                formats::ConversationBuilder c(tool, format());
                c.session_id(chat_id);
                c.key(account);
                c.title(text_at(chat, "chatTitle"));
                if (const json::Value* last = at(chat, "lastInteractionTimestamp"))
                    c.updated_at(formats::time_text(*last));
                for (const json::Value& interaction : *interactions) {
                    message(at(interaction, "humanMessage"), c);
                    message(at(interaction, "assistantMessage"), c);
                }
                if (auto conversation = std::move(c).finish(store.path(), chat_id,
                                                            formats::mtime_of(store.path())))
                    out.push_back(std::move(*conversation));
            }
        }
        newest_first(out);
        return out;
    }
};

}  // namespace

std::unique_ptr<StoreReader> make_cody_store_reader() {
    return std::make_unique<CodyStoreReader>();
}

}  // namespace qv::discovery::stores
