#include "discovery/adapters/sqlite_rows.h"

#include "core/models/convert.h"
#include "core/text/unicode.h"
#include "discovery/adapters/sqlite_database.h"
#include "discovery/extraction/values.h"

namespace qv::discovery::detail {

std::optional<ChatMessage> message_from_row(const MessageRow& row, std::int64_t index) {
    const std::string content = content_to_text(row.content);
    if (text::is_blank(content)) return std::nullopt;
    ChatMessage message;
    message.index = index;
    message.role = row.has_role ? normalize_role(row.role) : "unknown";
    message.content = std::string(text::trim(content));
    message.timestamp = timestamp(row.time);
    message.model = text_or_empty(row.model);
    if (message.role == "tool" && !row.tool_name.is_null())
        message.tool_name = text_form(row.tool_name);
    if (!row.message_id.is_null()) message.id = text_form(row.message_id);
    return message;
}

std::string text_or_empty(const json::Value& value) {
    return convert::truth(value) ? text_form(value) : std::string();
}

std::string select_list(std::initializer_list<std::string_view> columns) {
    std::string out;
    for (std::string_view column : columns) {
        if (!out.empty()) out += ", ";
        out += column.empty() ? std::string("NULL") : sqlite::sql_identifier(column);
    }
    return out;
}

}  // namespace qv::discovery::detail
