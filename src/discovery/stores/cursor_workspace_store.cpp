// Cursor's workspace store, User/workspaceStorage/<hash>/state.vscdb, a
// VS Code item table: the chat panel under
// "workbench.panel.aichat.view.aichat.chatdata" ({"tabs": […]}, one
// conversation per tab) and, in 2024, the composers inline under
// "composer.composerData" ({"allComposers": […]}). "aiService.prompts" (the
// prompts alone) is read only when neither holds a chat. The folder of the
// workspace is in "workspace.json" beside the store.
#include "core/fs/files.h"
#include "discovery/adapters/base_adapter.h"
#include "discovery/formats/conversation_builder.h"
#include "discovery/formats/json_input.h"
#include "discovery/stores/cursor_bubbles.h"
#include "discovery/stores/readers.h"
#include "discovery/stores/store_values.h"
#include "discovery/stores/vscode_items.h"

namespace qv::discovery::stores {

namespace {

// A store holding either of the first two keys is recognised as Cursor's; the prompts key alone is
// not enough.
constexpr std::string_view CHAT_KEY = "workbench.panel.aichat.view.aichat.chatdata";
constexpr std::string_view COMPOSER_KEY = "composer.composerData";
constexpr std::string_view PROMPTS_KEY = "aiService.prompts";

// Reads workspace.json beside the store and takes folder, or else workspace, converting that URI
// to a path; a missing or unreadable file gives no folder.
std::string workspace_folder(const std::filesystem::path& store) {
    const std::optional<json::Value> workspace =
        formats::read_json_file(store.parent_path() / "workspace.json");
    if (!workspace) return {};
    std::string_view folder = formats::text_at(*workspace, "folder");
    if (folder.empty()) folder = formats::text_at(*workspace, "workspace");
    return formats::path_from_uri(folder);
}

class CursorWorkspaceStoreReader final : public StoreReader {
  public:
    std::string_view format() const override { return "cursor-workspace-store"; }

    bool recognise(const Store& store) const override {
        if (!store.has_columns("ItemTable", {"key", "value"})) return false;
        // A single row with either key is enough, and LIMIT 1 stops at the first one found.
        sqlite::Statement row =
            store.db().prepare("SELECT 1 FROM ItemTable WHERE key IN (?, ?) LIMIT 1");
        row.bind(1, CHAT_KEY);
        row.bind(2, COMPOSER_KEY);
        return row.step();
    }

    formats::ToolRef tool(const std::filesystem::path&) const override {
        return {"cursor", "Cursor"};
    }

    std::vector<Conversation> read(const Store& store, const DetectedTool& tool,
                                   std::int64_t limit) const override {
        const std::string workspace = workspace_folder(store.path());
        std::vector<Conversation> out;
        // Chat-panel tabs and composers are both read, so a store holding both gives conversations
        // from each.
        if (const std::optional<json::Value> chat = item(store, CHAT_KEY)) {
            if (const json::Array* tabs = formats::array_at(*chat, "tabs")) {
                for (const json::Value& tab : *tabs) {
                    if (auto c =
                            chat_tab_conversation(tab, tool, format(), store.path(), workspace))
                        out.push_back(std::move(*c));
                }
            }
        }
        if (const std::optional<json::Value> data = item(store, COMPOSER_KEY)) {
            if (const json::Array* composers = formats::array_at(*data, "allComposers")) {
                // Composers here keep their bubbles inline, so no separate rows are looked up; a
                // composer that lists only headers gets no bubbles.
                const BubbleLookup none = [](std::string_view) {
                    return std::optional<json::Value>();
                };
                for (const json::Value& composer : *composers) {
                    if (auto c = composer_conversation(composer, none, tool, format(), store.path(),
                                                       workspace))
                        out.push_back(std::move(*c));
                }
            }
        }
        // The bare prompts are read only as a last resort, when neither the tabs nor the composers
        // produced a conversation.
        if (out.empty()) {
            if (auto c = prompts(store, tool, workspace)) out.push_back(std::move(*c));
        }
        // Every conversation is built and sorted before limit is passed to keep_at_most.
        newest_first(out);
        keep_at_most(out, limit);
        return out;
    }

  private:
    // The prompts typed into the panel, without their answers.
    std::optional<Conversation> prompts(const Store& store, const DetectedTool& tool,
                                        const std::string& workspace) const {
        const std::optional<json::Value> list = item(store, PROMPTS_KEY);
        // The prompt list must be a JSON array; its prompts carry no answers or times, and
        // together they form a single conversation.
        if (!list || !list->is_array()) return std::nullopt;
        formats::ConversationBuilder out(tool, format());
        // Keyed by the item key and finished under the fixed id "Cursor prompts", so each store
        // yields at most one such conversation.
        out.key(PROMPTS_KEY);
        out.workspace(workspace);
        for (const json::Value& prompt : list->as_array())
            out.user(formats::text_at(prompt, "text"));
        return std::move(out).finish(store.path(), "Cursor prompts",
                                     formats::mtime_of(store.path()));
    }
};

}  // namespace

std::unique_ptr<StoreReader> make_cursor_workspace_store_reader() {
    return std::make_unique<CursorWorkspaceStoreReader>();
}

}  // namespace qv::discovery::stores
