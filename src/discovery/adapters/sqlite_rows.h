#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/value.h"
#include "core/models/chat_message.h"

namespace qv::sqlite {
class Statement;
}

// Turning rows of a tool's message table into messages; shared by the
// generic and the Hermes reader.
namespace qv::discovery::detail {

// The values of one row that a message takes; a value whose column the
// table lacks is null.
struct MessageRow {
    json::Value content;
    json::Value role;
    bool has_role = false;  // without a role column every message is "unknown"
    json::Value time;
    json::Value model;
    json::Value tool_name;
    json::Value message_id;
};

// A message numbered `index`, or none when the flattened content is blank.
// The tool name is kept only for tool messages.
std::optional<ChatMessage> message_from_row(const MessageRow& row, std::int64_t index);

// The messages of a query whose columns are, in this order, the content,
// role, time, model, tool name and message id (see message_columns), each
// numbered in order; rows without text are skipped.
std::vector<ChatMessage> messages_from_rows(sqlite::Statement& rows, bool has_role);

// The select list for messages_from_rows; an empty name selects NULL.
std::string message_columns(std::string_view content, std::string_view role, std::string_view time,
                            std::string_view model, std::string_view tool_name,
                            std::string_view message_id);

// A value's text, or empty for null, 0 and the empty text (model columns).
std::string text_or_empty(const json::Value& value);

// The comma-separated select list of `columns`, each quoted as an
// identifier, or NULL where a column is absent (empty).
std::string select_list(std::initializer_list<std::string_view> columns);

}  // namespace qv::discovery::detail
