#pragma once

#include <cstddef>
#include <optional>

#include "core/json/value.h"
#include "core/models/roundtrip_document.h"
#include "roundtrip/document/issue.h"

// The hard limits of a document (limits.h), checked before anything else:
// on a document in memory and on the parsed JSON of a whole document alike,
// which give the same counts and depths for the same document.
namespace qv::roundtrip {

// Conversations, their messages, tools and transfers.
std::size_t document_record_count(const RoundTripDocument& document) noexcept;
// The same from the parsed form: entries of the "conversations", "tools" and
// "transfers" arrays (a member that is no array counts nothing) and of the
// "messages" array of each conversation object.
std::size_t canonical_json_record_count(const json::Value& value) noexcept;

// The DOCUMENT_STRUCTURE_LIMIT issue (location "document") of the first limit
// the document exceeds, or nothing. The record count is checked first; the
// walk over the values (pre-order, with an explicit stack, never recursive)
// ends at the first value past a limit.
std::optional<RoundTripIssue> structure_budget_issue(const RoundTripDocument& document);
std::optional<RoundTripIssue> structure_budget_issue(const json::Value& value);

}  // namespace qv::roundtrip
