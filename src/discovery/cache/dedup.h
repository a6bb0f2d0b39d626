#pragma once

#include <string>
#include <vector>

#include "core/models/conversation.h"

namespace qv::discovery::detail {

// `_conversation_fingerprint`: stable_id of the source path, the title, the
// message count and the first 500 characters of the first message.
std::string conversation_fingerprint(const Conversation& conversation);

// `_deduplicate`: the conversations in order, without those whose
// fingerprint an earlier one already had.
std::vector<Conversation> deduplicate(std::vector<Conversation> conversations);

// The key under which a conversation is one met before: its id and its
// fingerprint. The sessions of one store or file share a source path, so
// two of them that merely open alike ("hello", a tool's fixed quick-fix
// prompt) share a fingerprint; their ids, made from the tool's own session
// ids, keep them apart. A session read twice has both the same.
std::string session_key(const Conversation& conversation);

// deduplicate() by session_key: only a session met twice is dropped.
std::vector<Conversation> deduplicate_sessions(std::vector<Conversation> conversations);

}  // namespace qv::discovery::detail
