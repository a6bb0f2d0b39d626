#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/models/conversation.h"

// The texts that show one conversation on the chats page: the bounded
// inline preview and the captions around it. No widgets here.
namespace qv::ui {

// The inline preview looks at no more messages and shows no more characters
// (code points) than these, however large the conversation.
inline constexpr std::size_t PREVIEW_MAX_MESSAGES = 30;
inline constexpr std::size_t PREVIEW_MAX_CHARS = 8000;

inline constexpr std::string_view PREVIEW_HEADING_TEXT = "Önizleme";
inline constexpr std::string_view PREVIEW_EMPTY_TEXT = "Önizleme için listeden bir sohbet seçin.";
inline constexpr std::string_view PREVIEW_TRUNCATED_NOTE =
    "\n\n… Önizleme kısaltıldı; tamamı için sohbete çift tıklayın.";

// One block per message ("▌ ROLE · TIMESTAMP", a line feed, the content;
// trimmed), blocks separated by an empty line, for the first `max_messages`
// messages and at most `max_chars` code points; the truncation note follows
// when messages or characters were left out. Work is bounded by the limits,
// not by the size of the messages.
std::string build_chat_preview_text(const Conversation& chat,
                                    std::size_t max_messages = PREVIEW_MAX_MESSAGES,
                                    std::size_t max_chars = PREVIEW_MAX_CHARS);

// The preview of a conversation found by a message search: the bounded
// preview from `first_hit`'s message on (one message before it for
// context), led by "… {n} önceki mesaj gösterilmiyor" when messages are left
// out in front, and the byte ranges of the words `query` matches in the
// message texts (not in the heads) to be marked.
struct HitPreview {
    std::string text;
    std::vector<std::pair<std::size_t, std::size_t>> marks;
};
HitPreview build_hit_preview(const Conversation& chat, std::size_t first_hit,
                             std::string_view query,
                             std::size_t max_messages = PREVIEW_MAX_MESSAGES,
                             std::size_t max_chars = PREVIEW_MAX_CHARS);

// "{title} · {message count} mesaj", the preview's heading.
std::string chat_preview_heading(const Conversation& chat);

// "{source tool name} · {message count} mesaj · {source path}", the line
// under the title of the conversation window; an empty name or path is left
// out with its separator.
std::string conversation_caption(const Conversation& chat);

}  // namespace qv::ui
