#pragma once

#include "core/models/conversation.h"

namespace qv {

// The conversation with every text masked (security::redact_secrets), its
// messages and metadata included: its dictionary form equals the masked
// dictionary form of the original (security::redact_structure), without
// building that first.
Conversation masked_conversation(const Conversation& conversation);

}  // namespace qv
