#pragma once

#include <cstdint>

#include "core/json/value.h"
#include "core/models/chat_message.h"
#include "core/models/conversation.h"
#include "core/models/detected_tool.h"
#include "core/models/tool_definition.h"
#include "core/models/transfer_record.h"

// Builders behind the records' from_dict. A parent record checks its whole
// input once; the builders of its children then skip that walk.
namespace qv::detail {

ToolDefinition tool_definition_from(const json::Value& value);
DetectedTool detected_tool_from(const json::Value& value);
ChatMessage chat_message_from(const json::Value& value, std::int64_t default_index);
Conversation conversation_from(const json::Value& value);
TransferRecord transfer_record_from(const json::Value& value);

}  // namespace qv::detail
