/*
 * Turns Cursor's stored chats into conversations: chat_tab_conversation reads one tab of the older
 * chat panel, and composer_conversation reads one composer whose bubbles sit inline or are fetched
 * one by one through the caller's BubbleLookup. Both feed a ConversationBuilder and return
 * whatever its finish yields for the store path and the tab or composer id. composer_bubble maps a
 * single bubble to user, reasoning, answer and tool entries. ms_time turns Cursor's millisecond
 * times, whether numbers or digit text, into time text or nothing, and newest_first orders the
 * results.
 */
#include "discovery/stores/cursor_bubbles.h"

#include <algorithm>

#include "discovery/formats/conversation_builder.h"
#include "discovery/formats/json_input.h"

namespace qv::discovery::stores {

namespace {

using formats::at;
using formats::ConversationBuilder;
using formats::text_at;

// Cursor's times are milliseconds, as numbers or (in the oldest stores) as
// texts of digits.
std::string ms_time(const json::Value* value) {
    if (value == nullptr) return {};
    if (value->is_text()) {
        // Only digit text is accepted: a sign, a space or a decimal point makes the time empty.
        const std::string& digits = value->as_text();
        if (digits.empty() ||
            !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
            return {};
        // At most 15 digits keeps std::stoll well inside int64, so it cannot throw out_of_range;
        // 15 digits of milliseconds already span over 30,000 years.
        if (digits.size() > 15) return {};
        return formats::time_text(json::Value(static_cast<std::int64_t>(std::stoll(digits))));
    }
    if (value->is_int() || value->is_float()) {
        // A float is truncated toward zero, so 1700000000123.9 becomes 1700000000123; zero or a
        // negative number gives no time, as does any other kind of value.
        const std::int64_t ms =
            value->is_int() ? value->as_int() : static_cast<std::int64_t>(value->as_float());
        return ms > 0 ? formats::time_text(json::Value(ms)) : std::string();
    }
    return {};
}

// Bubble types come as numbers or as digit text, so both spellings are accepted; a float such as
// 1.0 matches neither.
bool is_one_of(const json::Value* value, std::int64_t number, std::string_view text) {
    if (value == nullptr) return false;
    if (value->is_int()) return value->as_int() == number;
    return value->is_text() && value->as_text() == text;
}

void composer_bubble(const json::Value& bubble, ConversationBuilder& out) {
    const json::Value* type = at(bubble, "type");
    // When the bubble has no send time, ms_time gives an empty time.
    const std::string time = ms_time(at(at(bubble, "timingInfo"), "clientRpcSendTime"));
    const std::string_view text = text_at(bubble, "text");
    // Type 1 is the user's message and type 2 is the answer; a bubble of any other type adds
    // nothing.
    if (is_one_of(type, 1, "1")) {
        out.user(text, time);
        return;
    }
    if (!is_one_of(type, 2, "2")) return;
    // The thinking is added before the answer text of the same bubble.
    out.reasoning(text_at(at(bubble, "thinking"), "text"));
    const std::string_view model = text_at(at(bubble, "modelInfo"), "modelName");
    out.assistant(text, time, model);
    const json::Value* call = at(bubble, "toolFormerData");
    const std::string_view name = text_at(call, "name");
    // A bubble without a tool name adds no tool entries; one with a name adds two, the call's raw
    // arguments and then its result.
    if (name.empty()) return;
    out.tool(name, text_at(call, "rawArgs"), time);
    std::string_view result = text_at(call, "result");
    // When the result is empty, the error's clientVisibleErrorMessage is used instead.
    if (result.empty()) result = text_at(at(call, "error"), "clientVisibleErrorMessage");
    out.tool(name, result, time);
}

}  // namespace

std::optional<Conversation> chat_tab_conversation(const json::Value& tab, const DetectedTool& tool,
                                                  std::string_view format,
                                                  const std::filesystem::path& store,
                                                  std::string_view workspace) {
    const json::Array* bubbles = formats::array_at(tab, "bubbles");
    // A tab without a bubbles array yields none; its messages carry no times, so the tab's
    // lastSendTime is the only time it has.
    if (bubbles == nullptr) return std::nullopt;
    ConversationBuilder out(tool, format);
    const std::string_view id = text_at(tab, "tabId");
    out.session_id(id);
    out.title(text_at(tab, "chatTitle"));
    out.workspace(workspace);
    out.updated_at(ms_time(at(tab, "lastSendTime")));
    for (const json::Value& bubble : *bubbles) {
        std::string_view text = text_at(bubble, "text");
        // Falls back to rawText when text is empty; bubbles whose type is neither user nor ai are
        // skipped.
        if (text.empty()) text = text_at(bubble, "rawText");
        const std::string_view type = text_at(bubble, "type");
        if (type == "user") {
            out.user(text);
        } else if (type == "ai") {
            out.assistant(text, {}, text_at(bubble, "modelType"));
        }
    }
    return std::move(out).finish(store, id, formats::mtime_of(store));
}

std::optional<Conversation> composer_conversation(const json::Value& composer,
                                                  const BubbleLookup& bubble,
                                                  const DetectedTool& tool, std::string_view format,
                                                  const std::filesystem::path& store,
                                                  std::string_view workspace) {
    ConversationBuilder out(tool, format);
    const std::string_view id = text_at(composer, "composerId");
    out.session_id(id);
    out.title(text_at(composer, "name"));
    out.workspace(workspace);
    out.started_at(ms_time(at(composer, "createdAt")));
    // A composer never updated after it was made keeps only its creation.
    std::string updated = ms_time(at(composer, "lastUpdatedAt"));
    if (updated.empty()) updated = ms_time(at(composer, "createdAt"));
    out.updated_at(std::move(updated));
    out.model(text_at(at(composer, "modelConfig"), "modelName"));
    // Inline bubbles win: when conversation is present, fullConversationHeadersOnly is not read,
    // even if both exist.
    if (const json::Array* inline_bubbles = formats::array_at(composer, "conversation")) {
        for (const json::Value& b : *inline_bubbles) composer_bubble(b, out);
    } else if (const json::Array* headers =
                   formats::array_at(composer, "fullConversationHeadersOnly")) {
        for (const json::Value& header : *headers) {
            const std::string_view bubble_id = text_at(header, "bubbleId");
            // Headers without an id, and ids the lookup cannot supply, are skipped without ending
            // the conversation.
            if (bubble_id.empty()) continue;
            if (const std::optional<json::Value> b = bubble(bubble_id)) composer_bubble(*b, out);
        }
    }
    return std::move(out).finish(store, id, formats::mtime_of(store));
}

void newest_first(std::vector<Conversation>& conversations) {
    // stable_sort keeps conversations with equal updated_at in the order they were read.
    std::stable_sort(
        conversations.begin(), conversations.end(),
        [](const Conversation& a, const Conversation& b) { return a.updated_at > b.updated_at; });
}

}  // namespace qv::discovery::stores
