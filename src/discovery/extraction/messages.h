#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/value.h"
#include "core/models/chat_message.h"

namespace qv::discovery {

class ViewCache;

// Finds the conversation in a decoded JSON document of unknown layout: every
// array met is read as a message sequence, every object as a single message,
// and the candidate that looks most like a chat wins (see the score in the
// implementation). The walk stops 7 levels below the document and enters at
// most 200 elements of an array and 250 values of an object. Consecutive
// repeats are dropped and the result is numbered from 0.
std::vector<ChatMessage> extract_messages_from_json(const json::Value& data);

namespace detail {
struct SearchedDocument;
}
// The same for a document read for the search (read_document_for_search);
// the messages it read already are taken from it.
std::vector<ChatMessage> extract_messages_from_json(detail::SearchedDocument& document);

namespace detail {

// `_message_from_event`: one message from one event object, searching the
// object and the envelopes other tools wrap messages in ("message",
// "payload", "data", ...). None for a non-object or an event without text.
std::optional<ChatMessage> message_from_event(const json::Value& item, std::int64_t index);
// The same with the folded views taken from (and left in) `views`.
std::optional<ChatMessage> message_from_event(const json::Value& item, std::int64_t index,
                                              ViewCache& views);

// `_title_from_messages`: the first user message with text, white space
// collapsed, cut to 100 characters plus "…"; else `fallback`.
std::string title_from_messages(const std::vector<ChatMessage>& messages,
                                std::string_view fallback);

}  // namespace detail

}  // namespace qv::discovery
