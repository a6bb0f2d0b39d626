/*
 * Reads the entries held by PiEntries into a conversation. current_branch follows "parentId" links
 * back from the last entry to find the branch that is shown. read_into then feeds only the entries
 * on that branch, plus "session" headers, in log order to Reading. Reading maps entry types and
 * message roles onto the builder and carries the tool call names and the current model from
 * earlier entries to later ones. When the links are missing or broken, every entry is read.
 */
#include "discovery/formats/pi_entries.h"

#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "discovery/formats/json_input.h"
#include "discovery/formats/message_blocks.h"

namespace qv::discovery::formats {

namespace {

// The "text" parts of a content list joined (images left out), or the
// content itself when it is a text.
std::string texts_of(const json::Value* content) {
    // Only parts of type "text" count: [text "a", image, text "b"] gives "a\nb". A content that is
    // neither text nor array, such as an object, gives "".
    if (content == nullptr) return {};
    if (content->is_text()) return content->as_text();
    std::string out;
    if (const json::Array* parts = content->is_array() ? &content->as_array() : nullptr) {
        for (const json::Value& part : *parts) {
            if (text_at(part, "type") != "text") continue;
            const std::string_view text = text_at(part, "text");
            if (text.empty()) continue;
            if (!out.empty()) out += '\n';
            out += text;
        }
    }
    return out;
}

// The entries on the path from the session's root to its last entry, by
// their ids; none when the entries carry no ids (the oldest logs) or the
// path breaks, and then every entry is read in order.
std::optional<std::unordered_set<std::string_view>> current_branch(
    const std::vector<json::Value>& entries) {
    // The ids are views into the entries' own strings, so the entries must outlive the map and the
    // returned set.
    std::unordered_map<std::string_view, const json::Value*> by_id;
    const json::Value* leaf = nullptr;
    for (const json::Value& entry : entries) {
        const std::string_view id = text_at(entry, "id");
        // Session headers and entries without ids are not linked. The last linked entry in the log
        // is the leaf.
        if (id.empty() || text_at(entry, "type") == "session") continue;
        // When an id repeats, emplace keeps the first entry with it.
        by_id.emplace(id, &entry);
        leaf = &entry;
    }
    // A leaf without any "parentId" key marks a log without links. A null "parentId" still counts
    // as linked.
    if (leaf == nullptr || at(*leaf, "parentId") == nullptr) return std::nullopt;
    std::unordered_set<std::string_view> branch;
    for (const json::Value* entry = leaf; entry != nullptr;) {
        // Meeting an id a second time on the walk means the parents loop.
        if (!branch.insert(text_at(*entry, "id")).second) return std::nullopt;  // a cycle
        const json::Value* parent = at(*entry, "parentId");
        // A missing or null parent marks the root, so the branch is complete.
        if (parent == nullptr || parent->is_null()) return branch;
        const auto it = by_id.find(text_at(*entry, "parentId"));
        // A parent id that names no entry breaks the path, and then every entry is read.
        if (it == by_id.end()) return std::nullopt;
        entry = it->second;
    }
    return branch;
}

// Holds state across entries: model_ comes from the latest model change, and calls_ keeps the tool
// calls met so far.
class Reading {
  public:
    explicit Reading(ConversationBuilder& out) : out_(out) {}

    void entry(const json::Value& entry) {
        const std::string_view type = text_at(entry, "type");
        std::string time;
        if (const json::Value* t = at(entry, "timestamp")) time = time_text(*t);
        if (type == "session") {
            out_.session_id(text_at(entry, "id"));
            out_.workspace(text_at(entry, "cwd"));
            out_.started_at(time);
        } else if (type == "model_change") {
            // Applies to later answers that name no model of their own.
            model_ = text_at(entry, "modelId");
        } else if (type == "message") {
            if (const json::Value* message = at(entry, "message")) this->message(*message, time);
        } else if (type == "compaction" || type == "branch_summary") {
            // The summary the agent goes on from stands in for what came before.
            out_.system(text_at(entry, "summary"), time);
        } else if (type == "custom_message") {
            out_.system(texts_of(at(entry, "content")), time);
        }
        // "thinking_level_change", "label" and extensions' "custom" data
        // carry nothing the window shows as a message.
    }

  private:
    // When the entry has no timestamp, the message's own timestamp is used.
    void message(const json::Value& message, std::string time) {
        if (time.empty()) {
            if (const json::Value* t = at(message, "timestamp")) time = time_text(*t);
        }
        const std::string_view role = text_at(message, "role");
        const json::Value* content = at(message, "content");
        if (role == "user") {
            out_.user(texts_of(content), time);
        } else if (role == "assistant") {
            answer(message, content, time);
        } else if (role == "toolResult") {
            std::string_view name = text_at(message, "toolName");
            // A result without "toolName" takes the name of the earlier call with its
            // "toolCallId", or "tool" when that call is unknown.
            if (name.empty()) name = calls_.name_of(text_at(message, "toolCallId"));
            out_.tool(name, texts_of(content), time);
        } else if (role == "bashExecution") {
            // A command the user ran from the prompt, with its output.
            std::string text(text_at(message, "command"));
            const std::string_view output = text_at(message, "output");
            if (!output.empty()) text.append("\n").append(output);
            out_.tool("bash", text, time);
        } else if (!role.empty()) {
            std::string text = texts_of(content);
            if (text.empty()) text = text_at(message, "summary");
            out_.system(text, time);
        }
    }

    // Text blocks gather into one answer until a tool call, and the answer so far is flushed
    // before each call, which keeps text and calls in order. For example, [text a, toolCall x,
    // text b] gives answer a, call x, answer b.
    void answer(const json::Value& message, const json::Value* content, const std::string& time) {
        std::string_view model = text_at(message, "model");
        if (model.empty()) model = model_;
        std::string said;
        const auto flush = [&] {
            out_.assistant(said, time, model);
            said.clear();
        };
        // A content that is a plain text is the whole answer.
        if (content != nullptr && content->is_text()) said = content->as_text();
        if (const json::Array* blocks =
                content != nullptr && content->is_array() ? &content->as_array() : nullptr) {
            for (const json::Value& block : *blocks) {
                const std::string_view type = text_at(block, "type");
                if (type == "text") {
                    if (!said.empty()) said += '\n';
                    said += text_at(block, "text");
                } else if (type == "thinking") {
                    out_.reasoning(text_at(block, "thinking"));
                } else if (type == "toolCall") {
                    flush();
                    const std::string_view name = text_at(block, "name");
                    // Remembered so that a later toolResult without "toolName" gets this call's
                    // name.
                    calls_.remember(text_at(block, "id"), name);
                    const json::Value* arguments = at(block, "arguments");
                    out_.tool(name, arguments != nullptr ? input_text(*arguments) : "", time);
                }
            }
        }
        flush();
        // An answer stopped by an error is followed by the error as a system message.
        if (text_at(message, "stopReason") == "error")
            out_.system(text_at(message, "errorMessage"), time);
    }

    ConversationBuilder& out_;
    ToolCalls calls_;
    std::string model_;
};

}  // namespace

void PiEntries::read_into(ConversationBuilder& out) const {
    // Without a branch, every entry is read. With one, session headers are always read, and any
    // other entry only when its id is on the branch, so entries without ids are left out.
    const std::optional<std::unordered_set<std::string_view>> branch = current_branch(entries_);
    Reading reading(out);
    for (const json::Value& entry : entries_) {
        if (branch && text_at(entry, "type") != "session" &&
            !branch->contains(text_at(entry, "id")))
            continue;
        reading.entry(entry);
    }
}

}  // namespace qv::discovery::formats
