#pragma once

#include <string>
#include <string_view>

#include "core/json/value.h"
#include "discovery/formats/conversation_builder.h"
#include "discovery/formats/message_blocks.h"

namespace qv::discovery::formats {

// One Goose message (its role and its list of contents) added to `out`; the
// store and the older per-session JSON Lines files keep messages alike.
void goose_message(std::string_view role, const json::Array& contents, const std::string& time,
                   ToolCalls& calls, ConversationBuilder& out);

}  // namespace qv::discovery::formats
