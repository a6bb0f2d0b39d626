/*
 * Converts a round-trip document to and from its dictionary form. to_dict writes nine members in a
 * fixed order, each child record through its own to_dict; from_dict checks the whole input for
 * JSON compatibility once at $, reads the top-level fields through RecordFields and hands each
 * array element to the detail builders, which skip that check.
 */
#include "core/models/roundtrip_document.h"

#include "core/errors.h"
#include "core/json/compat.h"
#include "core/models/record_fields.h"
#include "core/models/record_io.h"

namespace qv {

json::Value RoundTripDocument::to_dict() const {
    // Extensions are checked before anything is built, so a value that cannot be written as JSON
    // throws with the path $.extensions.
    json::check_json_compatible(json::Value(extensions), "$.extensions");
    json::Array conversation_dicts;
    conversation_dicts.reserve(conversations.size());
    for (const auto& c : conversations) conversation_dicts.push_back(c.to_dict());
    json::Array tool_dicts;
    tool_dicts.reserve(tools.size());
    for (const auto& t : tools) tool_dicts.push_back(t.to_dict());
    json::Array transfer_dicts;
    transfer_dicts.reserve(transfers.size());
    for (const auto& t : transfers) transfer_dicts.push_back(t.to_dict());

    json::Object out;
    out.reserve(9);
    out.append_unchecked("schema", schema);
    out.append_unchecked("document_id", document_id);
    out.append_unchecked("generated_at", generated_at);
    out.append_unchecked("redacted", redacted);
    out.append_unchecked("lossy", lossy);
    out.append_unchecked("extensions", extensions);
    out.append_unchecked("conversations", std::move(conversation_dicts));
    out.append_unchecked("tools", std::move(tool_dicts));
    out.append_unchecked("transfers", std::move(transfer_dicts));
    return out;
}

RoundTripDocument RoundTripDocument::from_dict(const json::Value& value) {
    json::check_json_compatible(value, "$");
    if (!value.is_object()) throw ValueError("Round-trip document at $ must be an object");
    const json::Object& object = value.as_object();
    const detail::RecordFields f(object, "$");
    RoundTripDocument d;
    d.extensions = f.object("extensions", "Document extensions");
    // text_or: an absent or false-under-truth schema, document_id or generated_at falls back, the
    // last two to the fresh uid and timestamp the new document already holds.
    d.schema = f.text_or("schema", SCHEMA);
    d.document_id = f.text_or("document_id", d.document_id);
    d.generated_at = f.text_or("generated_at", d.generated_at);
    // truth only defaults when the key is absent; a present value takes its truth.
    d.redacted = f.truth("redacted", false);
    d.lossy = f.truth("lossy", false);
    // When record_array gives no array, the list stays empty.
    if (const auto* items = detail::record_array(object, "conversations", "Document conversations",
                                                 "$.conversations")) {
        d.conversations.reserve(items->size());
        for (const auto& item : *items) d.conversations.push_back(detail::conversation_from(item));
    }
    if (const auto* items = detail::record_array(object, "tools", "Document tools", "$.tools")) {
        d.tools.reserve(items->size());
        for (const auto& item : *items) d.tools.push_back(detail::detected_tool_from(item));
    }
    if (const auto* items =
            detail::record_array(object, "transfers", "Document transfers", "$.transfers")) {
        d.transfers.reserve(items->size());
        for (const auto& item : *items) d.transfers.push_back(detail::transfer_record_from(item));
    }
    return d;
}

}  // namespace qv
