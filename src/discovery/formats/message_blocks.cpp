/*
 * Helpers for readers of content-block messages. ToolCalls maps call ids to tool names, so a later
 * tool result that names only its call can be labelled. tool_result_text flattens a result's
 * content into one text. starts_with_any and between are small text tests. ToolCalls has to see a
 * call before its result; a result read first gets the fallback name.
 */
#include "discovery/formats/message_blocks.h"

#include "core/text/unicode.h"
#include "discovery/formats/json_input.h"

namespace qv::discovery::formats {

void ToolCalls::remember(std::string_view call_id, std::string_view name) {
    // A call without an id or a name is not kept, and a later call with the same id replaces the
    // earlier name.
    if (call_id.empty() || name.empty()) return;
    names_.insert_or_assign(std::string(call_id), std::string(name));
}

std::string_view ToolCalls::name_of(std::string_view call_id, std::string_view fallback) const {
    const auto it = names_.find(call_id);
    return it != names_.end() ? std::string_view(it->second) : fallback;
}

std::string tool_result_text(const json::Value& block) {
    const json::Value* content = at(block, "content");
    if (content == nullptr) return {};
    if (content->is_text()) return content->as_text();
    // A content that is neither text nor array, such as an object, is flattened by text_of.
    if (!content->is_array()) return text_of(*content);
    std::string out;
    for (const json::Value& part : content->as_array()) {
        const std::string_view piece =
            part.is_text() ? std::string_view(part.as_text()) : text_at(part, "text");
        const std::string_view trimmed = text::trim(piece);
        // Parts that are blank after trimming add no empty line: parts "a", an image and " b "
        // give "a\nb".
        if (trimmed.empty()) continue;
        if (!out.empty()) out += '\n';
        out += trimmed;
    }
    return out;
}

bool starts_with_any(std::string_view text, std::initializer_list<std::string_view> prefixes) {
    std::size_t start = 0;
    while (start < text.size() && (text[start] == ' ' || text[start] == '\n' ||
                                   text[start] == '\r' || text[start] == '\t')) {
        ++start;
    }
    const std::string_view rest = text.substr(start);
    for (const std::string_view prefix : prefixes) {
        if (rest.substr(0, prefix.size()) == prefix) return true;
    }
    return false;
}

std::string_view between(std::string_view text, std::string_view open, std::string_view close) {
    const std::size_t start = text.find(open);
    // A missing open tag and a missing close tag after it both give "", the same as a tag pair
    // with nothing between.
    if (start == std::string_view::npos) return {};
    const std::size_t from = start + open.size();
    const std::size_t end = text.find(close, from);
    if (end == std::string_view::npos) return {};
    return text.substr(from, end - from);
}

}  // namespace qv::discovery::formats
