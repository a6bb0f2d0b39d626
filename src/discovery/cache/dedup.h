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

}  // namespace qv::discovery::detail
