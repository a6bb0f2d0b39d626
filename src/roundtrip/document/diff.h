#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "core/json/value.h"
#include "core/models/roundtrip_document.h"

namespace qv::roundtrip {

// What an import would change, in counts and field paths only, never in
// values, so a review can show it without exposing content. Records are
// matched by record_uid alone.
struct RoundTripDiff {
    std::size_t added_conversations = 0;
    std::size_t changed_conversations = 0;
    std::size_t deleted_conversations = 0;
    std::size_t reordered_conversations = 0;
    std::size_t added_messages = 0;
    std::size_t changed_messages = 0;
    std::size_t deleted_messages = 0;
    std::size_t reordered_messages = 0;
    std::size_t added_tools = 0;
    std::size_t changed_tools = 0;
    std::size_t deleted_tools = 0;
    std::size_t reordered_tools = 0;
    std::size_t added_transfers = 0;
    std::size_t changed_transfers = 0;
    std::size_t deleted_transfers = 0;
    std::size_t reordered_transfers = 0;
    // One path per changed member per changed record ("conversation.title",
    // "message.conversation_uid", "tool.definition.path_hints"), sorted by
    // code point.
    std::vector<std::string> field_changes;
    // Conversations of `after` holding surviving messages of two or more
    // conversations of `before`, and conversations of `before` whose
    // surviving messages went to two or more of `after`.
    std::size_t merged_conversations = 0;
    std::size_t split_conversations = 0;

    // The fields as one object, in the order above.
    json::Value to_dict() const;

    friend bool operator==(const RoundTripDiff&, const RoundTripDiff&) = default;
};

// Compares two documents; neither is changed. Only the records' dictionary
// forms are used (a failure to form one propagates), so documents with
// validation errors can be compared too.
RoundTripDiff diff_documents(const RoundTripDocument& before, const RoundTripDocument& after);

}  // namespace qv::roundtrip
