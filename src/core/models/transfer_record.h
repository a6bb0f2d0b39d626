/*
 * Declares one handoff transfer record.
 */
#pragma once

#include <cstdint>
#include <string>

#include "core/ids/ids.h"
#include "core/json/value.h"

namespace qv {

// One handoff transfer to one target.
struct TransferRecord {
    std::string id;
    std::string created_at;
    std::string source_tool;
    std::string target_tool;
    std::int64_t conversation_count = 0;
    std::string output_path;
    std::string workspace_path;
    std::string status;
    std::string notes;
    // Each default-built record gets a new uid, and the defaulted equality compares it along with
    // every other member.
    std::string record_uid = new_record_uid();

    TransferRecord clone() const { return *this; }
    json::Value to_dict() const;
    static TransferRecord from_dict(const json::Value& value);

    friend bool operator==(const TransferRecord&, const TransferRecord&) = default;
};

}  // namespace qv
