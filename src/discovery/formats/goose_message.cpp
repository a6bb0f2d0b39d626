/*
 * Turns one Goose message's contents into conversation entries, choosing by each content's "type".
 * Text is spoken under the role, "thinking" becomes reasoning, and tool requests and responses
 * become tool entries. Context-limit and summarization notices become system lines, and any other
 * type is dropped. `calls` links a response to its request by id, so it must be shared across a
 * session's messages and see the request first.
 */
#include "discovery/formats/goose_message.h"

#include "discovery/formats/json_input.h"

namespace qv::discovery::formats {

void goose_message(std::string_view role, const json::Array& contents, const std::string& time,
                   ToolCalls& calls, ConversationBuilder& out) {
    for (const json::Value& content : contents) {
        const std::string_view type = text_at(content, "type");
        if (type == "text") {
            const std::string_view text = text_at(content, "text");
            out.spoken(role, text, time);
        } else if (type == "thinking") {
            out.reasoning(text_at(content, "thinking"));
        } else if (type == "toolRequest") {
            const json::Value* value = at(at(content, "toolCall"), "value");
            const std::string_view name = text_at(value, "name");
            // A later toolResponse with this id, even in another message, looks the name up here;
            // without it the response's tool name would be lost.
            calls.remember(text_at(content, "id"), name);
            const json::Value* arguments = at(value, "arguments");
            out.tool(name, arguments != nullptr ? input_text(*arguments) : "", time);
        } else if (type == "toolResponse") {
            const json::Value* result = at(content, "toolResult");
            const json::Value* value = at(result, "value");
            // A failed call has no "value" but an "error", which is shown instead; with neither,
            // the tool entry is still added with empty text.
            if (value == nullptr) value = at(result, "error");
            out.tool(calls.name_of(text_at(content, "id")), value != nullptr ? text_of(*value) : "",
                     time);
        } else if (type == "contextLengthExceeded" || type == "summarizationRequested") {
            out.system(text_at(content, "msg"), time);
        }
    }
}

}  // namespace qv::discovery::formats
