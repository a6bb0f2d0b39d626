#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "core/models/conversation.h"
#include "core/zip/entry_data.h"
#include "transfer/handoff_texts.h"

// One conversation as a handoff package holds it: a Markdown and a JSON
// file, and what the package's index texts say about it.
namespace qv::handoff {

struct ConversationFiles {
    // The file stem ("001-Title", the files are stem + ".md" and ".json")
    // and what the index texts say; the title masked when masking is on.
    ConversationEntry entry;
    // The files' bytes, as written.
    std::string markdown;
    std::string json;
    // The same, compressed for the package's archive (when one is made).
    std::shared_ptr<const zip::EntryData> markdown_entry;
    std::shared_ptr<const zip::EntryData> json_entry;
};

// The files of the conversation at 1-based `position`. The Markdown form
// (UTF-8 with byte-order mark) has its title, project path and message
// texts masked, the JSON form (no byte-order mark, two-space indentation,
// no final line break) its whole dictionary form; both use the platform's
// line ending. With `compress` the archive entries are made too.
ConversationFiles conversation_files(const Conversation& conversation, std::size_t position,
                                     bool redact, bool compress);

}  // namespace qv::handoff
