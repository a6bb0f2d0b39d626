#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>

#include "core/json/value.h"
#include "core/models/conversation.h"
#include "core/models/detected_tool.h"

// Cursor's chats as its stores keep them, shared by the workspace store and
// the global one.
namespace qv::discovery::stores {

// One tab of the older chat panel ({"tabId", "chatTitle", "lastSendTime",
// "bubbles": [{"type": "user" | "ai", "text", "modelType"}]}) as a
// conversation; none when it holds no text.
std::optional<Conversation> chat_tab_conversation(const json::Value& tab, const DetectedTool& tool,
                                                  std::string_view format,
                                                  const std::filesystem::path& store,
                                                  std::string_view workspace);

// One composer ({"composerId", "name", "createdAt", "lastUpdatedAt"}, its
// bubbles inline under "conversation" or listed under
// "fullConversationHeadersOnly" and fetched by `bubble`) as a conversation;
// none when it holds no text. A bubble: {"type": 1 (user) | 2 (answer),
// "text", "thinking": {"text"}, "toolFormerData": {"name", "rawArgs",
// "result"}, "timingInfo": {"clientRpcSendTime"}}.
using BubbleLookup = std::function<std::optional<json::Value>(std::string_view bubble_id)>;
std::optional<Conversation> composer_conversation(const json::Value& composer,
                                                  const BubbleLookup& bubble,
                                                  const DetectedTool& tool, std::string_view format,
                                                  const std::filesystem::path& store,
                                                  std::string_view workspace);

// Newest first by the conversations' last time.
void newest_first(std::vector<Conversation>& conversations);

}  // namespace qv::discovery::stores
