#pragma once

#include <cstddef>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/json/value.h"
#include "core/models/chat_message.h"

namespace qv::discovery::detail {

// The bounds of the message search (extract_messages_from_json): deeper
// values and later array elements are not walked into, although every
// element of a walked array is read as a message.
inline constexpr int MAX_WALK_DEPTH = 7;
inline constexpr std::size_t MAX_WALKED_ELEMENTS = 200;

// An array of a document already read as the message sequence the search
// makes of it: its messages, and for each element the search walks into,
// the place of its message (-1 for none).
struct MessageSequence {
    std::vector<ChatMessage> messages;
    std::vector<std::ptrdiff_t> message_of;
};

// A JSON document as the message search needs it. A long array that only
// the search reads (no message field of any object around it names it)
// keeps just the elements the search walks into; the rest were turned into
// messages as they were read and their values dropped, so a document of a
// million small messages never holds a million small trees at once.
struct SearchedDocument {
    json::Value root;
    // Keyed by the array's first element, which stays where it is when the
    // value holding the array moves.
    std::unordered_map<const json::Value*, MessageSequence> sequences;
};

// Documents up to this size are parsed whole: their trees are small.
inline constexpr std::size_t WHOLE_DOCUMENT_BYTES = std::size_t{1} << 20;
// Values up to this size inside a larger document are parsed in one piece.
inline constexpr std::size_t PIECE_BYTES = std::size_t{64} << 10;

// `text` read as above: containers larger than `piece_bytes` are read here
// member by member, everything else by the JSON parser. None when that is
// not possible (malformed text, a repeated key in such a container, nesting
// too deep): the caller then parses the text whole, which decides.
std::optional<SearchedDocument> read_searched_document(std::string_view text,
                                                       std::size_t piece_bytes = PIECE_BYTES);

// A document read for the search: `text` parsed whole when it is small,
// else as read_searched_document() does, whole again when that fails. None
// when the text is no JSON.
std::optional<SearchedDocument> read_document_for_search(std::string_view text);

}  // namespace qv::discovery::detail
