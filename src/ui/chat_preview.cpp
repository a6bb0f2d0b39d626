#include "ui/chat_preview.h"

#include <cstdint>
#include <vector>

#include "core/text/unicode.h"

namespace qv::ui {

namespace {

constexpr std::string_view BLOCK_MARK = "▌ ";
constexpr std::string_view UNKNOWN_ROLE = "unknown";
constexpr std::string_view BLOCK_SEPARATOR = "\n\n";
constexpr std::int64_t SEPARATOR_CHARS = 2;

// "▌ ROLE · TIMESTAMP" (the timestamp part only when there is one).
std::string block_head(const ChatMessage& message) {
    std::string head(BLOCK_MARK);
    head += message.role.empty() ? UNKNOWN_ROLE : std::string_view(message.role);
    if (!message.timestamp.empty()) {
        head += " · ";
        head += message.timestamp;
    }
    return head;
}

// Whether `text` holds more than `count` code points, looking at no more
// than that many.
bool longer_than(std::string_view text, std::size_t count) {
    return text::prefix_code_points(text, count).size() < text.size();
}

}  // namespace

std::string build_chat_preview_text(const Conversation& chat, std::size_t max_messages,
                                    std::size_t max_chars) {
    std::vector<std::string> blocks;
    std::int64_t used = 0;
    bool truncated = chat.messages.size() > max_messages;
    const std::size_t shown = std::min(chat.messages.size(), max_messages);
    for (std::size_t i = 0; i < shown; ++i) {
        const ChatMessage& message = chat.messages[i];
        const std::int64_t budget = static_cast<std::int64_t>(max_chars) - used;
        if (budget <= 0) {
            truncated = true;
            break;
        }
        const auto limit = static_cast<std::size_t>(budget);
        // The block is the head, a line feed and the content, trimmed at both
        // ends. The head starts with the mark, so only the end can be
        // trimmed: into the content, or, for a blank content, into the head.
        std::string head = block_head(message);
        const std::string_view body = text::trim_end(message.content);
        if (body.empty()) head.resize(text::trim_end(head).size());
        const std::size_t head_chars = text::code_point_length(head);

        std::string block;
        bool cut = false;
        if (head_chars >= limit) {
            // The head alone fills the budget; a line feed and content would
            // overflow it.
            cut = head_chars > limit || !body.empty();
            block = std::string(text::prefix_code_points(head, limit));
        } else if (body.empty()) {
            block = std::move(head);
        } else {
            const std::size_t body_limit = limit - head_chars - 1;
            cut = longer_than(body, body_limit);
            block = std::move(head);
            block += '\n';
            block += text::prefix_code_points(body, body_limit);
        }
        if (cut) {
            blocks.push_back(std::move(block));
            truncated = true;
            break;
        }
        used += static_cast<std::int64_t>(text::code_point_length(block)) + SEPARATOR_CHARS;
        blocks.push_back(std::move(block));
    }

    std::string out;
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        if (i > 0) out += BLOCK_SEPARATOR;
        out += blocks[i];
    }
    if (truncated) out += PREVIEW_TRUNCATED_NOTE;
    return out;
}

std::string chat_preview_heading(const Conversation& chat) {
    return chat.title + " · " + std::to_string(chat.message_count()) + " mesaj";
}

std::string conversation_caption(const Conversation& chat) {
    // A pasted conversation has no source path, an imported one may lack a
    // tool name: only the parts there are, with no separator left dangling.
    std::string out;
    for (const std::string& part :
         {chat.source_tool_name, std::to_string(chat.message_count()) + " mesaj",
          chat.source_path}) {
        if (part.empty()) continue;
        if (!out.empty()) out += " · ";
        out += part;
    }
    return out;
}

}  // namespace qv::ui
