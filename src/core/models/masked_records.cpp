/*
 * Builds the masked copy of a conversation field by field, passing each text through
 * redact_secrets and each metadata object through redact_structure.
 */
#include "core/models/masked_records.h"

#include "core/security/redaction.h"

namespace qv {

namespace {

using security::redact_secrets;

json::Object masked_object(const json::Object& object) {
    // An empty object skips the round trip through json::Value.
    if (object.empty()) return {};
    return security::redact_structure(json::Value(object)).as_object();
}

}  // namespace

Conversation masked_conversation(const Conversation& c) {
    Conversation m;
    m.id = redact_secrets(c.id);
    m.title = redact_secrets(c.title);
    m.source_tool_id = redact_secrets(c.source_tool_id);
    m.source_tool_name = redact_secrets(c.source_tool_name);
    m.started_at = redact_secrets(c.started_at);
    m.updated_at = redact_secrets(c.updated_at);
    m.workspace_path = redact_secrets(c.workspace_path);
    m.source_path = redact_secrets(c.source_path);
    m.model = redact_secrets(c.model);
    m.metadata = masked_object(c.metadata);
    // The selected flag and each message index are copied unchanged; every other field, record_uid
    // included, is masked.
    m.selected = c.selected;
    m.record_uid = redact_secrets(c.record_uid);
    m.messages.reserve(c.messages.size());
    for (const ChatMessage& message : c.messages) {
        // Pooled fields are read through view(), and the masked results are pooled again when the
        // ChatMessage is built; the reserve above keeps the vector from growing again.
        m.messages.push_back(ChatMessage{.index = message.index,
                                         .role = redact_secrets(message.role.view()),
                                         .content = redact_secrets(message.content),
                                         .timestamp = redact_secrets(message.timestamp.view()),
                                         .model = redact_secrets(message.model.view()),
                                         .tool_name = redact_secrets(message.tool_name.view()),
                                         .metadata = masked_object(message.metadata),
                                         .id = redact_secrets(message.id.view()),
                                         .record_uid = redact_secrets(message.record_uid.str())});
    }
    return m;
}

}  // namespace qv
