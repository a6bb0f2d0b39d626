#pragma once

#include "core/json/value.h"
#include "discovery/formats/conversation_builder.h"

// Zed's agent threads, as its threads.db keeps them once decompressed.
namespace qv::discovery::formats {

// Adds the messages of one thread to `out`, in either of the shapes Zed
// has written:
// - up to version 0.2: {"messages": [{"role", "segments": [{"type": "text" |
//   "thinking", "text"}], "tool_uses": [{"id", "name", "input"}],
//   "tool_results": [{"tool_use_id", "content"}], "context"}]};
// - from 0.3: {"messages": [{"User": {"content": [{"Text"} | {"Mention":
//   {"content"}}]}} | {"Agent": {"content": [{"Text"} | {"Thinking":
//   {"text"}} | {"ToolUse": {"id", "name", "input"}}], "tool_results":
//   {"<id>": {"tool_name", "content"}}}} | "Resume"]}.
// The title ("summary" or "title") and the model ({"provider", "model"})
// are taken too.
void zed_thread(const json::Value& thread, ConversationBuilder& out);

}  // namespace qv::discovery::formats
