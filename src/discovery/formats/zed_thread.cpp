/*
 * Turns one parsed Zed agent thread into calls on a ConversationBuilder. zed_thread sets the title
 * and model, then sends each message by its shape: one with a "role" member goes to older_message,
 * any other to newer_message. Older messages store each tool call's id and name in a ToolCalls
 * table kept for the whole thread, so that a result in a later message can be labelled with the
 * tool's name. Newer messages find each result beside its call inside the same Agent message and
 * need no table. result_text turns a result's content into text for both shapes.
 */
#include "discovery/formats/zed_thread.h"

#include "discovery/formats/json_input.h"
#include "discovery/formats/message_blocks.h"

namespace qv::discovery::formats {

namespace {

// A tool result's content: a text, {"Text": …}, or parts.
std::string result_text(const json::Value* content) {
    // A missing content gives an empty result instead of failing.
    if (content == nullptr) return {};
    // A {"Text": …} member wins. When it is empty or absent, the whole value goes to text_of.
    if (const std::string_view text = text_at(content, "Text"); !text.empty())
        return std::string(text);
    return text_of(*content);
}

void older_message(const json::Value& message, ToolCalls& calls, ConversationBuilder& out) {
    const std::string_view role = text_at(message, "role");
    const json::Value* hidden = at(message, "is_hidden");
    // Only a boolean true hides a message; a missing or non-boolean flag keeps it.
    if (hidden != nullptr && hidden->is_bool() && hidden->as_bool()) return;
    // The user's attached context goes in as system text before the segments, so it comes ahead of
    // what the user typed.
    if (role == "user") out.system(text_at(message, "context"));
    if (const json::Array* segments = array_at(message, "segments")) {
        for (const json::Value& segment : *segments) {
            const std::string_view type = text_at(segment, "type");
            const std::string_view text = text_at(segment, "text");
            // Segments of any other type are skipped.
            if (type == "thinking") {
                out.reasoning(text);
            } else if (type == "text") {
                out.spoken(role, text);
            }
        }
    }
    if (const json::Array* uses = array_at(message, "tool_uses")) {
        for (const json::Value& use : *uses) {
            const std::string_view name = text_at(use, "name");
            // Stored before this message's results are read, so that a result here or in a later
            // message can be named by its call's id.
            calls.remember(text_at(use, "id"), name);
            const json::Value* input = at(use, "input");
            out.tool(name, input != nullptr ? input_text(*input) : "");
        }
    }
    if (const json::Array* results = array_at(message, "tool_results")) {
        for (const json::Value& result : *results) {
            // The result is labelled with the tool name stored for its tool_use_id.
            out.tool(calls.name_of(text_at(result, "tool_use_id")),
                     result_text(at(result, "content")));
        }
    }
}

void newer_message(const json::Value& message, ConversationBuilder& out) {
    if (const json::Value* user = at(message, "User")) {
        const json::Array* content = array_at(*user, "content");
        // A User message without a content array gives nothing.
        if (content == nullptr) return;
        for (const json::Value& part : *content) {
            // A part with non-empty Text is user text; failing that, a Mention's content is added
            // as system text.
            if (const std::string_view text = text_at(part, "Text"); !text.empty()) {
                out.user(text);
            } else if (const json::Value* mention = at(part, "Mention")) {
                out.system(text_at(mention, "content"));
            }
        }
        // A message with a User member is never also read as an Agent message.
        return;
    }
    const json::Value* agent = at(message, "Agent");
    // Messages with neither member add nothing.
    if (agent == nullptr) return;
    // Looked up once here; each ToolUse part below takes its own result from it by the call's id.
    const json::Value* results = at(*agent, "tool_results");
    if (const json::Array* content = array_at(*agent, "content")) {
        for (const json::Value& part : *content) {
            // Non-empty Text wins over Thinking and ToolUse members in the same part.
            if (const std::string_view text = text_at(part, "Text"); !text.empty()) {
                out.assistant(text);
            } else if (const json::Value* thinking = at(part, "Thinking")) {
                out.reasoning(text_at(thinking, "text"));
            } else if (const json::Value* use = at(part, "ToolUse")) {
                const std::string_view name = text_at(use, "name");
                const json::Value* input = at(use, "input");
                out.tool(name, input != nullptr ? input_text(*input) : "");
                // Its result sits beside the content, under the call's id.
                if (const json::Value* result = at(results, text_at(use, "id")))
                    out.tool(name, result_text(at(result, "content")));
            }
        }
    }
}

}  // namespace

void zed_thread(const json::Value& thread, ConversationBuilder& out) {
    std::string_view title = text_at(thread, "title");
    // An empty or absent title falls back to the summary.
    if (title.empty()) title = text_at(thread, "summary");
    out.title(title);
    // The model's name is the "model" member inside the thread's "model" object.
    out.model(text_at(at(thread, "model"), "model"));
    const json::Array* messages = array_at(thread, "messages");
    if (messages == nullptr) return;
    ToolCalls calls;
    for (const json::Value& message : *messages) {
        // Only the presence of a role member decides the shape, whatever its value.
        if (at(message, "role") != nullptr) {
            older_message(message, calls, out);
        } else {
            newer_message(message, out);
        }
    }
}

}  // namespace qv::discovery::formats
