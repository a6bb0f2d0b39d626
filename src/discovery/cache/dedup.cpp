/*
 * Filters a list of conversations down to the first with each key, keeping their order. A
 * conversation's key is stable_id over its source path, title, message count and the opening of
 * its first message; the session variant puts the conversation id in front of that key.
 */
#include "discovery/cache/dedup.h"

#include <unordered_set>

#include "core/ids/ids.h"
#include "core/text/unicode.h"

namespace qv::discovery::detail {

namespace {
constexpr std::size_t FINGERPRINT_CHARS = 500;
}

std::string conversation_fingerprint(const Conversation& conversation) {
    const std::string count = std::to_string(conversation.messages.size());
    const std::string_view opening =
        conversation.messages.empty()
            ? std::string_view()
            : text::prefix_code_points(conversation.messages.front().content, FINGERPRINT_CHARS);
    return stable_id({conversation.source_path, conversation.title, count, opening});
}

std::vector<Conversation> deduplicate(std::vector<Conversation> conversations) {
    std::unordered_set<std::string> seen;
    std::vector<Conversation> kept;
    kept.reserve(conversations.size());
    for (Conversation& c : conversations) {
        // insert() returns true only for a key not yet in the set, so only the first conversation
        // with a given key is moved into the result.
        if (seen.insert(conversation_fingerprint(c)).second) kept.push_back(std::move(c));
    }
    return kept;
}

std::string session_key(const Conversation& conversation) {
    return conversation.id + '\x1f' + conversation_fingerprint(conversation);
}

std::vector<Conversation> deduplicate_sessions(std::vector<Conversation> conversations) {
    std::unordered_set<std::string> seen;
    std::vector<Conversation> kept;
    kept.reserve(conversations.size());
    for (Conversation& c : conversations) {
        if (seen.insert(session_key(c)).second) kept.push_back(std::move(c));
    }
    return kept;
}

}  // namespace qv::discovery::detail
