#pragma once

#include <cstdint>
#include <string>

#include "core/ids/ids.h"
#include "core/json/value.h"

namespace qv {

struct ChatMessage {
    std::int64_t index = 0;
    std::string role;
    std::string content;
    std::string timestamp;
    std::string model;
    std::string tool_name;
    json::Object metadata;
    std::string id;
    std::string record_uid = new_record_uid();

    ChatMessage clone() const { return *this; }
    json::Value to_dict() const;
    static ChatMessage from_dict(const json::Value& value, std::int64_t default_index = 0);

    friend bool operator==(const ChatMessage&, const ChatMessage&) = default;
};

}  // namespace qv
