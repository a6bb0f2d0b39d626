/*
 * Turns opencode's stored JSON records into conversation entries. opencode_part maps one part onto
 * the builder by its "type". opencode_error adds a failed message's error.
 * opencode_placeholder_title spots the default session name. The storage reader calls
 * opencode_error after a message's parts, so the error comes after them.
 */
#include "discovery/formats/opencode_parts.h"

#include "discovery/formats/json_input.h"

namespace qv::discovery::formats {

void opencode_part(const json::Value& part, bool answer, std::string_view model,
                   const std::string& message_time, ConversationBuilder& out) {
    // Parts of any other type, such as "step-start", match no branch and add nothing.
    const std::string_view type = text_at(part, "type");
    std::string time = message_time;
    // A part's own start time wins over its message's time.
    if (const json::Value* start = at(at(part, "time"), "start")) time = time_text(*start);
    if (type == "text") {
        const json::Value* synthetic = at(part, "synthetic");
        const std::string_view text = text_at(part, "text");
        if (synthetic != nullptr && synthetic->is_bool() && synthetic->as_bool()) {
            out.system(text, time);
        } else if (answer) {
            out.assistant(text, time, model);
        } else {
            out.user(text, time);
        }
    } else if (type == "reasoning") {
        out.reasoning(text_at(part, "text"));
    } else if (type == "tool") {
        const std::string_view name = text_at(part, "tool");
        const json::Value* state = at(part, "state");
        const json::Value* input = at(state, "input");
        // A tool part gives two entries: first the call with its input, which is "" when absent,
        // then its output, or its error when it has no output.
        out.tool(name, input != nullptr ? input_text(*input) : "", time);
        const json::Value* output = at(state, "output");
        if (output == nullptr) output = at(state, "error");
        if (output != nullptr) out.tool(name, text_of(*output), time);
    }
}

void opencode_error(const json::Value& message, const std::string& message_time,
                    ConversationBuilder& out) {
    const json::Value* error = at(message, "error");
    if (error == nullptr) return;
    // The error's "data.message" is preferred and its "name" is the fallback; with neither, the
    // system message is empty.
    std::string_view text = text_at(at(error, "data"), "message");
    if (text.empty()) text = text_at(error, "name");
    out.system(text, message_time);
}

bool opencode_placeholder_title(std::string_view title) {
    return title.starts_with("New session - ");
}

}  // namespace qv::discovery::formats
