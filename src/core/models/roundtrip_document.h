/*
 * Declares the document that holds every round-tripped record, with fresh identity and timestamp
 * defaults.
 */
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/ids/ids.h"
#include "core/json/value.h"
#include "core/models/conversation.h"
#include "core/models/detected_tool.h"
#include "core/models/transfer_record.h"

namespace qv {

// The canonical round-trip document: every record the program round-trips.
struct RoundTripDocument {
    static constexpr std::string_view SCHEMA = "quenvarro.document.v1";

    std::string schema{SCHEMA};
    // Each default-built document gets a new uid and the current time; from_dict keeps them as
    // fallbacks for empty input.
    std::string document_id = new_record_uid();
    std::string generated_at = utc_now_iso();
    bool redacted = false;
    bool lossy = false;
    std::vector<Conversation> conversations;
    std::vector<DetectedTool> tools;
    std::vector<TransferRecord> transfers;
    json::Object extensions;

    RoundTripDocument clone() const { return *this; }
    json::Value to_dict() const;
    static RoundTripDocument from_dict(const json::Value& value);

    // The defaulted equality compares every member, document_id and generated_at included.
    friend bool operator==(const RoundTripDocument&, const RoundTripDocument&) = default;
};

}  // namespace qv
