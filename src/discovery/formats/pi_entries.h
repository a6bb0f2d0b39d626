#pragma once

#include <vector>

#include "core/json/value.h"
#include "discovery/formats/conversation_builder.h"

namespace qv::discovery::formats {

// The entries of one session of the pi agent (and of OpenClaw, which is
// built on it), as its JSON Lines log and OpenClaw's store keep them: a
// "session" header ({"id", "timestamp", "cwd"}), then "message" entries
// ({"id", "parentId", "timestamp", "message": {"role", "content", …}}) and
// others ("model_change", "compaction", …). A session is a tree: going
// back to an earlier message and asking again starts a branch, and the
// window shows the branch the session ended on, which is what is read.
class PiEntries {
  public:
    void add(json::Value entry) { entries_.push_back(std::move(entry)); }
    bool empty() const noexcept { return entries_.empty(); }

    // The session read into `out`: its id, folder and messages.
    void read_into(ConversationBuilder& out) const;

  private:
    std::vector<json::Value> entries_;
};

}  // namespace qv::discovery::formats
