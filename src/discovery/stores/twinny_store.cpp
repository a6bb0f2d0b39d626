// twinny keeps its chats in the editor's global store
// (User/globalStorage/state.vscdb): the member "twinny.conversations" of
// the extension's item ("rjmacarthy.twinny") maps each conversation id to
// {"id", "title", "messages": [{"role", "content"}]}. Messages carry no
// times. The store is shared by every extension of the editor, so it is
// read this way only for twinny.
#include "discovery/formats/conversation_builder.h"
#include "discovery/formats/json_input.h"
#include "discovery/stores/readers.h"
#include "discovery/stores/store_values.h"
#include "discovery/stores/vscode_items.h"

namespace qv::discovery::stores {

namespace {

using formats::at;
using formats::text_at;

constexpr std::string_view EXTENSION = "rjmacarthy.twinny";
constexpr std::string_view CONVERSATIONS = "twinny.conversations";

class TwinnyStoreReader final : public StoreReader {
  public:
    std::string_view format() const override { return "twinny-vscode"; }

    bool own_tool_only() const override { return true; }

    bool recognise(const Store& store) const override { return has_item(store, EXTENSION); }

    formats::ToolRef tool(const std::filesystem::path&) const override {
        return {"twinny", "twinny"};
    }

    std::vector<Conversation> read(const Store& store, const DetectedTool& tool,
                                   std::int64_t) const override {
        const std::optional<json::Value> conversations =
            extension_state(store, EXTENSION, CONVERSATIONS);
        if (!conversations || !conversations->is_object()) return {};
        std::vector<Conversation> out;
        for (const auto& [id, conversation] : conversations->as_object()) {
            const json::Array* messages = formats::array_at(conversation, "messages");
            if (messages == nullptr) continue;
            formats::ConversationBuilder c(tool, format());
            c.session_id(id);
            c.title(text_at(conversation, "title"));
            for (const json::Value& m : *messages) {
                const std::string_view role = text_at(m, "role");
                const json::Value* content = at(m, "content");
                const std::string text = content != nullptr ? formats::text_of(*content) : "";
                if (role == "user") {
                    c.user(text);
                } else if (role == "assistant") {
                    c.assistant(text);
                } else {
                    c.system(text);
                }
            }
            if (auto read =
                    std::move(c).finish(store.path(), id, formats::mtime_of(store.path())))
                out.push_back(std::move(*read));
        }
        newest_first(out);
        return out;
    }
};

}  // namespace

std::unique_ptr<StoreReader> make_twinny_store_reader() {
    return std::make_unique<TwinnyStoreReader>();
}

}  // namespace qv::discovery::stores
