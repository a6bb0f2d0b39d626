#pragma once

#include <vector>

#include "core/models/conversation.h"

// Records the window no longer needs, freed off the UI thread. A large
// history's records free a million small blocks or more (a rescan of 500 MB
// of transcripts gave back 330,000 messages in 110–230 ms), which would
// freeze the window for that long after every rescan or import.
namespace qv::ui {

// Frees `records` on a detached thread of its own, or here when they are
// few (a thread costs more than they do) or no thread can be started. Like
// the job runner's workers, the process never waits for it.
void release_in_background(std::vector<Conversation> records);

}  // namespace qv::ui
