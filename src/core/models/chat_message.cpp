/*
 * Converts a ChatMessage to and from its dictionary form. from_dict checks the whole value for
 * JSON compatibility, then hands it to detail::chat_message_from, which reads the fields without
 * that check. Conversation also uses chat_message_from to read each of its messages.
 */
#include "core/models/chat_message.h"

#include "core/errors.h"
#include "core/json/compat.h"
#include "core/models/record_fields.h"
#include "core/models/record_io.h"

namespace qv {

json::Value ChatMessage::to_dict() const {
    // Metadata is checked first, so an incompatible value throws before any member is built.
    json::check_json_compatible(metadata.object(), "$.message.metadata");
    json::Object out;
    // Nine members are appended below, so one reservation covers them all.
    out.reserve(9);
    out.append_unchecked("index", index);
    out.append_unchecked("role", role.view());
    out.append_unchecked("content", content);
    out.append_unchecked("timestamp", timestamp.view());
    out.append_unchecked("model", model.view());
    out.append_unchecked("tool_name", tool_name.view());
    out.append_unchecked("metadata", metadata.object());
    out.append_unchecked("id", id.view());
    out.append_unchecked("record_uid", record_uid.str());
    return out;
}

// `default_index` is used when the dictionary has no index; a conversation passes the message's
// position in its array.
ChatMessage detail::chat_message_from(const json::Value& value, std::int64_t default_index) {
    if (!value.is_object()) throw ValueError("Message at $.message must be an object");
    const RecordFields f(value.as_object(), "$.message");
    json::Object metadata = f.object("metadata", "Message metadata");
    // Every member given here, so that no fresh uid is drawn only to be
    // replaced (the members are read in this order).
    return ChatMessage{.index = f.whole("index", default_index),
                       .role = f.text("role", "unknown"),
                       .content = f.text("content"),
                       .timestamp = f.text("timestamp"),
                       .model = f.text("model"),
                       .tool_name = f.text("tool_name"),
                       .metadata = std::move(metadata),
                       .id = f.text("id"),
                       .record_uid = f.record_uid()};
}

ChatMessage ChatMessage::from_dict(const json::Value& value, std::int64_t default_index) {
    json::check_json_compatible(value, "$.message");
    return detail::chat_message_from(value, default_index);
}

}  // namespace qv
