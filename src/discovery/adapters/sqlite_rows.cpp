/*
 * Turns rows of a tool's message table into ChatMessage values. select_list and message_columns
 * build the SELECT list in a fixed order: content, role, time, model, tool name, message id, with
 * NULL for a column the table lacks. messages_from_rows reads a stepped statement in exactly that
 * order and passes each row to message_from_row. Rows whose content flattens to blank text are
 * dropped.
 */
#include "discovery/adapters/sqlite_rows.h"

#include "core/models/convert.h"
#include "core/text/unicode.h"
#include "discovery/adapters/sqlite_database.h"
#include "discovery/extraction/values.h"

namespace qv::discovery::detail {

// Content is trimmed only after the blank check. Without a role column the role is "unknown",
// whatever column 1 holds, and a tool name is kept only when the normalized role is "tool".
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

std::vector<ChatMessage> messages_from_rows(sqlite::Statement& rows, bool has_role) {
    std::vector<ChatMessage> messages;
    while (rows.step()) {
        MessageRow row;
        row.content = rows.value(0);
        row.has_role = has_role;
        row.role = rows.value(1);
        row.time = rows.value(2);
        row.model = rows.value(3);
        row.tool_name = rows.value(4);
        row.message_id = rows.value(5);
        // The index counts only kept messages, so rows A, blank, B give indexes 0 and 1.
        const auto index = static_cast<std::int64_t>(messages.size());
        if (auto message = message_from_row(row, index)) messages.push_back(std::move(*message));
    }
    return messages;
}

std::string message_columns(std::string_view content, std::string_view role, std::string_view time,
                            std::string_view model, std::string_view tool_name,
                            std::string_view message_id) {
    return select_list({content, role, time, model, tool_name, message_id});
}

std::string text_or_empty(const json::Value& value) {
    return convert::truth(value) ? text_form(value) : std::string();
}

std::string select_list(std::initializer_list<std::string_view> columns) {
    std::string out;
    for (std::string_view column : columns) {
        if (!out.empty()) out += ", ";
        // Example: {"body", "", "ts"} gives "body", NULL, "ts" with the names in double quotes.
        out += column.empty() ? std::string("NULL") : sqlite::sql_identifier(column);
    }
    return out;
}

}  // namespace qv::discovery::detail
