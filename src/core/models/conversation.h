#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/ids/ids.h"
#include "core/json/value.h"
#include "core/models/chat_message.h"

namespace qv {

// Masking hook for the Markdown form (the secret masking of the security module).
using TextFilter = std::function<std::string(std::string_view)>;

struct Conversation {
    static constexpr std::string_view SCHEMA = "quenvarro.conversation.v1";
    static constexpr std::size_t PREVIEW_CHARS = 160;

    std::string id;
    std::string title;
    std::string source_tool_id;
    std::string source_tool_name;
    std::vector<ChatMessage> messages;
    std::string started_at;
    std::string updated_at;
    std::string workspace_path;
    std::string source_path;
    std::string model;
    json::Object metadata;
    bool selected = false;
    std::string record_uid = new_record_uid();

    std::size_t message_count() const noexcept { return messages.size(); }
    // First message with text, white space collapsed, cut to 160 code points.
    std::string preview() const;

    Conversation clone() const { return *this; }
    json::Value to_dict() const;
    // Whether to_dict() succeeds (every metadata value is one JSON can
    // hold), found without building the form.
    bool has_dictionary_form() const;
    std::string to_json(int indent = 2) const;
    std::string to_markdown(const TextFilter& redact = {}) const;
    static Conversation from_dict(const json::Value& value);

    friend bool operator==(const Conversation&, const Conversation&) = default;
};

// A one-message conversation from pasted text.
Conversation conversation_from_text(std::string_view text, std::string_view title,
                                    std::string_view source_tool_id = "manual",
                                    std::string_view source_tool_name = "Manuel",
                                    std::string_view source_path = "");

}  // namespace qv
