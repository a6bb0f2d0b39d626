#pragma once

#include <cstddef>
#include <string>
#include <string_view>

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

// "{title} · {message count} mesaj", the preview's heading.
std::string chat_preview_heading(const Conversation& chat);

// "{source tool name} · {message count} mesaj · {source path}", the line
// under the title of the conversation window; an empty name or path is left
// out with its separator.
std::string conversation_caption(const Conversation& chat);

}  // namespace qv::ui
