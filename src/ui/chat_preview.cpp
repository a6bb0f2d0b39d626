#include "ui/chat_preview.h"

#include <cstdint>
#include <vector>

#include "core/text/unicode.h"
#include "search/message_index.h"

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

// Where a message's text stands within its block.
struct BodySpan {
    std::size_t block = 0;
    std::size_t offset = 0;
    std::size_t size = 0;
};

// The preview's blocks for messages [first, first + max_messages) and, with
// `bodies`, where each message text shown stands in its block.
std::string build_blocks(const Conversation& chat, std::size_t first, std::size_t max_messages,
                         std::size_t max_chars, std::vector<BodySpan>* bodies) {
    std::vector<std::string> blocks;
    std::int64_t used = 0;
    const std::size_t available = chat.messages.size() - std::min(first, chat.messages.size());
    bool truncated = available > max_messages;
    const std::size_t shown = first + std::min(available, max_messages);
    for (std::size_t i = first; i < shown; ++i) {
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
            const std::string_view part = text::prefix_code_points(body, body_limit);
            if (bodies != nullptr) bodies->push_back({blocks.size(), block.size(), part.size()});
            block += part;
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
    std::vector<std::size_t> starts;
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        if (i > 0) out += BLOCK_SEPARATOR;
        starts.push_back(out.size());
        out += blocks[i];
    }
    if (truncated) out += PREVIEW_TRUNCATED_NOTE;
    if (bodies != nullptr) {
        for (BodySpan& body : *bodies) body.offset += starts[body.block];
    }
    return out;
}

}  // namespace

std::string build_chat_preview_text(const Conversation& chat, std::size_t max_messages,
                                    std::size_t max_chars) {
    return build_blocks(chat, 0, max_messages, max_chars, nullptr);
}

HitPreview build_hit_preview(const Conversation& chat, std::size_t first_hit,
                             std::string_view query, std::size_t max_messages,
                             std::size_t max_chars) {
    // The message before the hit is usually the question it answers.
    const std::size_t hit = std::min(first_hit, chat.messages.size());
    const std::size_t first = hit > 0 ? hit - 1 : 0;
    std::vector<BodySpan> bodies;
    HitPreview preview;
    if (first > 0) {
        preview.text = "… " + std::to_string(first) + " önceki mesaj gösterilmiyor\n\n";
    }
    const std::size_t lead = preview.text.size();
    preview.text += build_blocks(chat, first, max_messages, max_chars, &bodies);
    for (const BodySpan& body : bodies) {
        const std::size_t at = lead + body.offset;
        for (const auto& [begin, end] :
             search::match_ranges(std::string_view(preview.text).substr(at, body.size), query)) {
            preview.marks.emplace_back(at + begin, at + end);
        }
    }
    return preview;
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
