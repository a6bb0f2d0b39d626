/*
 * Builds the Markdown and JSON files of one conversation for a package, along with its entry of
 * id, tool name, message count, title and stem. With `redact`, the conversation is masked once:
 * the JSON is written from the fully masked copy, then the fields the Markdown form shows unmasked
 * are restored before the Markdown is written. With `compress`, each file's bytes are also made
 * into zip entry data.
 */
#include "transfer/conversation_files.h"

#include "core/fs/text_files.h"
#include "core/json/write.h"
#include "core/models/masked_records.h"
#include "transfer/package_names.h"

namespace qv::handoff {

namespace {

std::string markdown_file(const Conversation& conversation) {
    // Only the Markdown file begins with the UTF-8 byte order mark; the JSON file does not.
    std::string bytes(fs::UTF8_BOM);
    bytes += fs::with_line_endings(conversation.to_markdown());
    return bytes;
}

std::string json_file(const Conversation& conversation) {
    return fs::with_line_endings(json::write_indented(conversation.to_dict(), 2));
}

}  // namespace

ConversationFiles conversation_files(const Conversation& conversation, std::size_t position,
                                     bool redact, bool compress) {
    ConversationFiles files;
    ConversationEntry& entry = files.entry;
    entry.id = conversation.id;
    entry.source_tool = conversation.source_tool_name;
    entry.message_count = conversation.message_count();
    if (!redact) {
        entry.title = conversation.title;
        entry.stem = conversation_stem(position, conversation.title, conversation.id);
        files.markdown = markdown_file(conversation);
        files.json = json_file(conversation);
    } else {
        // Each text is masked once for both files. The JSON form masks every
        // text; the Markdown form only the title, the project path and the
        // message texts, so the rest is put back before it is made.
        Conversation masked = masked_conversation(conversation);
        entry.title = masked.title;
        // The stem is made from the masked title and id, so no unmasked title reaches a file name.
        entry.stem = conversation_stem(position, masked.title, masked.id);
        // Written before any field is put back, so the JSON carries every masked text.
        files.json = json_file(masked);
        masked.id = conversation.id;
        masked.source_tool_name = conversation.source_tool_name;
        masked.started_at = conversation.started_at;
        masked.updated_at = conversation.updated_at;
        // Indexes both message lists alike, so the masked copy must keep the original's messages
        // in count and order.
        for (std::size_t i = 0; i < masked.messages.size(); ++i) {
            masked.messages[i].role = conversation.messages[i].role;
            masked.messages[i].timestamp = conversation.messages[i].timestamp;
        }
        files.markdown = markdown_file(masked);
    }
    if (compress) {
        files.markdown_entry =
            std::make_shared<const zip::EntryData>(zip::make_entry_data(files.markdown));
        files.json_entry = std::make_shared<const zip::EntryData>(zip::make_entry_data(files.json));
    }
    return files;
}

}  // namespace qv::handoff
