#pragma once

#include <cstdint>
#include <string>

#include "core/models/message_metadata.h"
#include "core/models/pooled_text.h"
#include "core/models/record_uid.h"

namespace qv {

// One message of a conversation. A history can hold millions of short
// messages, so besides its content a message keeps its fields in compact
// forms that read and compare like their plain ones: role, model and tool
// name interned (InternedText), timestamp and source id as shared texts
// (SharedText), metadata by handle (MessageMetadata), the record uid in 16
// bytes (RecordUid). A message without timestamp, model, tool name, source
// id and metadata costs sizeof(ChatMessage) plus its content.
struct ChatMessage {
    std::int64_t index = 0;
    InternedText role;
    std::string content;
    SharedText timestamp;
    InternedText model;
    InternedText tool_name;
    MessageMetadata metadata;
    SharedText id;
    RecordUid record_uid = RecordUid::fresh();

    ChatMessage clone() const { return *this; }
    json::Value to_dict() const;
    static ChatMessage from_dict(const json::Value& value, std::int64_t default_index = 0);

    friend bool operator==(const ChatMessage&, const ChatMessage&) = default;
};

}  // namespace qv
