#pragma once

#include <string>
#include <string_view>

#include "core/json/value.h"
#include "discovery/formats/conversation_builder.h"

// What opencode (and Kilo's CLI) keep of a message, shared by the file
// storage and the SQLite store, which hold the same JSON records.
namespace qv::discovery::formats {

// Adds one part of a message ({"type": "text" | "reasoning" | "tool" | …})
// to `out`: text of the user or of an answer (synthetic text is the tool's
// own, a system message), reasoning, a tool call with its output.
void opencode_part(const json::Value& part, bool answer, std::string_view model,
                   const std::string& message_time, ConversationBuilder& out);

// The error a failed message records, as a system message.
void opencode_error(const json::Value& message, const std::string& message_time,
                    ConversationBuilder& out);

// "New session - <time>" is the name a session has until the tool gives it
// one, so it is no title.
bool opencode_placeholder_title(std::string_view title);

}  // namespace qv::discovery::formats
