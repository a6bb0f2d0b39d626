/*
 * Converts a transfer record to and from its dictionary form; from_dict runs the
 * JSON-compatibility check at $.transfer and then the builder, which a parent document calls
 * directly.
 */
#include "core/models/transfer_record.h"

#include "core/errors.h"
#include "core/json/compat.h"
#include "core/models/record_fields.h"
#include "core/models/record_io.h"

namespace qv {

// Ten members, written in the order the builder reads them back, so RecordFields finds each with
// one comparison.
json::Value TransferRecord::to_dict() const {
    json::Object out;
    out.reserve(10);
    out.append_unchecked("id", id);
    out.append_unchecked("created_at", created_at);
    out.append_unchecked("source_tool", source_tool);
    out.append_unchecked("target_tool", target_tool);
    out.append_unchecked("conversation_count", conversation_count);
    out.append_unchecked("output_path", output_path);
    out.append_unchecked("workspace_path", workspace_path);
    out.append_unchecked("status", status);
    out.append_unchecked("notes", notes);
    out.append_unchecked("record_uid", record_uid);
    return out;
}

TransferRecord detail::transfer_record_from(const json::Value& value) {
    if (!value.is_object()) throw ValueError("Transfer at $.transfer must be an object");
    const RecordFields f(value.as_object(), "$.transfer");
    TransferRecord t;
    t.id = f.text("id");
    t.created_at = f.text("created_at");
    t.source_tool = f.text("source_tool");
    t.target_tool = f.text("target_tool");
    // An absent count reads as 0; the other absent fields read as empty text.
    t.conversation_count = f.whole("conversation_count", 0);
    t.output_path = f.text("output_path");
    t.workspace_path = f.text("workspace_path");
    t.status = f.text("status");
    t.notes = f.text("notes");
    // An absent or empty record_uid gets a fresh uid, so every built record has one.
    t.record_uid = f.record_uid();
    return t;
}

TransferRecord TransferRecord::from_dict(const json::Value& value) {
    json::check_json_compatible(value, "$.transfer");
    return detail::transfer_record_from(value);
}

}  // namespace qv
