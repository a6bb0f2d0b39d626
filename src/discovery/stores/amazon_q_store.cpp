// Amazon Q Developer CLI's store, data.sqlite3 (Kiro CLI keeps the same
// below its own folder): "conversations" (key = the working directory,
// value = the conversation as JSON). The conversation holds
// "conversation_id" and "history", a list of exchanges, each a user
// message and an answer (as a pair or as {"user", "assistant"}): the user
// message's "content" is {"Prompt": {"prompt"}}, {"ToolUseResults":
// {"tool_use_results": [{"tool_use_id", "content": [{"Text"} | {"Json"}]}]}}
// or {"CancelledToolUses": {"prompt", …}}, with an optional "timestamp";
// the answer is {"Response": {"content"}} or {"ToolUse": {"content",
// "tool_uses": [{"id", "name", "args"}]}}.
#include "core/fs/files.h"
#include "discovery/formats/conversation_builder.h"
#include "discovery/formats/json_input.h"
#include "discovery/formats/message_blocks.h"
#include "discovery/stores/readers.h"
#include "discovery/stores/store_values.h"

namespace qv::discovery::stores {

namespace {

using formats::at;
using formats::text_at;

// Adds one user message. The content is tried as Prompt, then CancelledToolUses, then
// ToolUseResults, and the first that is present wins, so a prompt never also gives tool results.
// Each tool result becomes one tool entry, named through `calls`, which answer_turn filled from
// the earlier answer's tool_uses. Its text joins the non-empty parts with newlines: for example,
// parts Text "a", Text "" and Text "b" give "a\nb".
void user_turn(const json::Value& user, formats::ToolCalls& calls,
               formats::ConversationBuilder& out) {
    // Copied once and passed with every entry this turn adds; answer_turn passes no time.
    const std::string time(text_at(user, "timestamp"));
    const json::Value* content = at(user, "content");
    if (const json::Value* prompt = at(content, "Prompt")) {
        out.user(text_at(prompt, "prompt"), time);
        return;
    }
    if (const json::Value* cancelled = at(content, "CancelledToolUses")) {
        out.user(text_at(cancelled, "prompt"), time);
        return;
    }
    const json::Value* tool_results = at(content, "ToolUseResults");
    const json::Array* results =
        tool_results != nullptr ? formats::array_at(*tool_results, "tool_use_results") : nullptr;
    // Content in none of the three shapes adds nothing.
    if (results == nullptr) return;
    for (const json::Value& result : *results) {
        std::string text;
        if (const json::Array* parts = formats::array_at(result, "content")) {
            for (const json::Value& part : *parts) {
                // A Text part is taken as it is; otherwise a Json part is rendered with
                // input_text.
                std::string piece(text_at(part, "Text"));
                if (piece.empty()) {
                    if (const json::Value* data = at(part, "Json"))
                        piece = formats::input_text(*data);
                }
                // Empty pieces are dropped, so the text has no blank lines and no leading newline.
                if (piece.empty()) continue;
                if (!text.empty()) text += '\n';
                text += piece;
            }
        }
        out.tool(calls.name_of(text_at(result, "tool_use_id")), text, time);
    }
}

// Adds one answer. A Response gives only its text. A ToolUse gives its text, then one tool entry
// per call, with each call's id stored in `calls` so that the next exchange's ToolUseResults can
// name its results. Any other answer adds nothing.
void answer_turn(const json::Value& assistant, formats::ToolCalls& calls,
                 formats::ConversationBuilder& out) {
    if (const json::Value* response = at(assistant, "Response")) {
        out.assistant(text_at(response, "content"));
        return;
    }
    const json::Value* use = at(assistant, "ToolUse");
    if (use == nullptr) return;
    out.assistant(text_at(use, "content"));
    if (const json::Array* uses = formats::array_at(*use, "tool_uses")) {
        for (const json::Value& call : *uses) {
            const std::string_view name = text_at(call, "name");
            calls.remember(text_at(call, "id"), name);
            const json::Value* args = at(call, "args");
            out.tool(name, args != nullptr ? formats::input_text(*args) : "");
        }
    }
}

class AmazonQStoreReader final : public StoreReader {
  public:
    std::string_view format() const override { return "amazon-q-sqlite"; }

    bool recognise(const Store& store) const override {
        // Recognised only by a conversations table with key and value columns, whichever tool
        // wrote it.
        return store.has_columns("conversations", {"key", "value"});
    }

    formats::ToolRef tool(const std::filesystem::path& path) const override {
        // Any path component named exactly kiro-cli or .kiro makes the store Kiro CLI's; names are
        // compared as they are, case included.
        for (const auto& part : path) {
            const std::string name = fs::path_text(part);
            if (name == "kiro-cli" || name == ".kiro") return {"kiro-cli", "Kiro CLI"};
        }
        return {"amazon-q-cli", "Amazon Q Developer CLI"};
    }

    std::vector<Conversation> read(const Store& store, const DetectedTool& tool,
                                   std::int64_t limit) const override {
        // At most `limit` rows, the highest rowid first. For example, a limit of 250 keeps the 250
        // rows with the highest rowids.
        sqlite::Statement rows =
            store.db().prepare("SELECT key, value FROM conversations ORDER BY rowid DESC LIMIT ?");
        rows.bind(1, limit);
        std::vector<Conversation> out;
        while (rows.step()) {
            const std::string folder = text_column(rows, 0);
            const std::optional<json::Value> state = json_column(rows, 1);
            // A row whose value is not JSON, or has no history list, is skipped without ending the
            // read.
            if (!state) continue;
            const json::Array* history = formats::array_at(*state, "history");
            if (history == nullptr) continue;
            formats::ConversationBuilder c(tool, format());
            c.session_id(text_at(*state, "conversation_id"));
            // The working directory is used as the key and the workspace, and it is also passed as
            // the folder to finish.
            c.key(folder);
            c.workspace(folder);
            c.model(text_at(*state, "model"));
            // A fresh table for each row, so a call id never names a tool in another conversation.
            formats::ToolCalls calls;
            for (const json::Value& exchange : *history) {
                const json::Value* user = at(exchange, "user");
                const json::Value* assistant = at(exchange, "assistant");
                // The pair form overrides the named members. An array of two or more takes its
                // first two elements, and any further elements are ignored.
                if (exchange.is_array() && exchange.as_array().size() >= 2) {
                    user = &exchange.as_array()[0];
                    assistant = &exchange.as_array()[1];
                }
                if (user != nullptr) user_turn(*user, calls, c);
                if (assistant != nullptr) answer_turn(*assistant, calls, c);
            }
            // Finished with the store's modification time. When finish gives no conversation, the
            // row adds nothing.
            if (auto conversation =
                    std::move(c).finish(store.path(), folder, formats::mtime_of(store.path())))
                out.push_back(std::move(*conversation));
        }
        return out;
    }
};

}  // namespace

std::unique_ptr<StoreReader> make_amazon_q_store_reader() {
    return std::make_unique<AmazonQStoreReader>();
}

}  // namespace qv::discovery::stores
