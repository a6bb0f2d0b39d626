#pragma once

#include <string_view>
#include <vector>

#include "core/json/value.h"
#include "core/models/chat_message.h"

namespace qv::discovery {

struct JsonLines {
    std::vector<ChatMessage> messages;
    // "session_id", "sessionId", "cwd", "workspace", "title" and "model" as
    // the first record that has a value for each gave them.
    json::Object metadata;
};

// Reads a JSON Lines log. Lines end at every Unicode line boundary (LF,
// CR LF, CR, VT, FF, U+001C..U+001E, U+0085, U+2028, U+2029); each trimmed,
// non-empty line that parses is a record, the others are skipped. Each record
// that is a message event becomes a message; when none is, all records
// together are searched as one document (extract_messages_from_json).
JsonLines parse_jsonl_text(std::string_view text);

}  // namespace qv::discovery
