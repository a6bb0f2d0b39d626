/*
 * Builds, checks and renders Conversation records. to_dict and has_dictionary_form run the same
 * metadata checks, for the conversation and for each message, so the second tells in advance
 * whether the first will throw. detail::conversation_from reads a dictionary without the
 * compatibility check that from_dict runs first, and rebuilds each message through
 * chat_message_from with its array position as the fallback index. to_markdown writes a Markdown
 * document with fixed labels and passes the title, workspace path and message contents through the
 * optional filter.
 */
#include "core/models/conversation.h"

#include <optional>

#include "core/errors.h"
#include "core/json/compat.h"
#include "core/json/write.h"
#include "core/models/convert.h"
#include "core/models/record_fields.h"
#include "core/models/record_io.h"
#include "core/text/unicode.h"

namespace qv {

namespace {

std::string role_label(std::string_view role) {
    // An empty role gets a fixed label. The four known roles are matched after case folding, so
    // "User" and "USER" share one label, and any other role is shown as given.
    if (role.empty()) return "Bilinmeyen";
    const std::string folded = text::casefold(role);
    if (folded == "user") return "Kullanıcı";
    if (folded == "assistant") return "Asistan";
    if (folded == "system") return "Sistem";
    if (folded == "tool") return "Araç";
    return std::string(role);
}

std::string filtered(const TextFilter& redact, std::string_view text) {
    // An empty TextFilter leaves the text as it is.
    return redact ? redact(text) : std::string(text);
}

}  // namespace

std::string Conversation::preview() const {
    for (const ChatMessage& message : messages) {
        // Skips messages whose content is empty or only white space; if none is left, the preview
        // is empty.
        std::string collapsed = text::collapse_whitespace(message.content);
        if (!collapsed.empty())
            return std::string(text::prefix_code_points(collapsed, PREVIEW_CHARS));
    }
    return {};
}

json::Value Conversation::to_dict() const {
    // Throws ValueError before any message is converted; each message's own to_dict then checks
    // that message's metadata.
    json::check_json_compatible(metadata, "$.conversation.metadata");
    json::Array message_dicts;
    message_dicts.reserve(messages.size());
    for (const ChatMessage& m : messages) message_dicts.push_back(m.to_dict());

    json::Object out;
    // Fourteen members, written in this fixed order.
    out.reserve(14);
    out.append_unchecked("schema", SCHEMA);
    out.append_unchecked("id", id);
    out.append_unchecked("title", title);
    out.append_unchecked("source_tool_id", source_tool_id);
    out.append_unchecked("source_tool_name", source_tool_name);
    out.append_unchecked("started_at", started_at);
    out.append_unchecked("updated_at", updated_at);
    out.append_unchecked("workspace_path", workspace_path);
    out.append_unchecked("source_path", source_path);
    out.append_unchecked("model", model);
    out.append_unchecked("metadata", metadata);
    out.append_unchecked("selected", selected);
    out.append_unchecked("record_uid", record_uid);
    out.append_unchecked("messages", std::move(message_dicts));
    return out;
}

std::string Conversation::to_json(int indent) const {
    return json::write_indented(to_dict(), indent);
}

std::string Conversation::to_markdown(const TextFilter& redact) const {
    std::string out;
    // Only the title, workspace path and message contents go through `redact`; the source name, id
    // and timestamps are written unfiltered.
    out += "# " + filtered(redact, title) + "\n\n";
    out += "- Kaynak: " + source_tool_name + "\n";
    out += "- Sohbet kimliği: `" + id + "`\n";
    out += "- Mesaj sayısı: " + std::to_string(messages.size()) + "\n";
    if (!workspace_path.empty()) out += "- Proje: `" + filtered(redact, workspace_path) + "`\n";
    if (!started_at.empty()) out += "- Başlangıç: " + started_at + "\n";
    if (!updated_at.empty()) out += "- Güncelleme: " + updated_at + "\n";
    out += "\n---\n\n";
    for (const ChatMessage& m : messages) {
        // Headings count from 1: a message with index 0 gets "## 1. ".
        out += "## " + std::to_string(m.index + 1) + ". " + role_label(m.role);
        if (!m.timestamp.empty()) out += " · " + m.timestamp;
        out += "\n\n";
        out += text::trim(filtered(redact, m.content));
        out += "\n\n";
    }
    // Drops the blank lines left after the last message, so the document ends with exactly one
    // newline.
    out.resize(text::trim_end(out).size());
    out += '\n';
    return out;
}

bool Conversation::has_dictionary_form() const {
    // Only ValueError from the checks is caught and turned into false; any other exception
    // propagates to the caller.
    try {
        json::check_json_compatible(metadata, "$.conversation.metadata");
        for (const ChatMessage& m : messages) {
            json::check_json_compatible(m.metadata, "$.message.metadata");
        }
    } catch (const ValueError&) {
        return false;
    }
    return true;
}

Conversation detail::conversation_from(const json::Value& value) {
    if (!value.is_object()) throw ValueError("Conversation at $.conversation must be an object");
    const json::Object& object = value.as_object();
    const RecordFields f(object, "$.conversation");
    Conversation c;
    if (const auto* items =
            record_array(object, "messages", "Conversation messages", "$.conversation.messages")) {
        c.messages.reserve(items->size());
        std::int64_t position = 0;
        for (const json::Value& item : *items)
            c.messages.push_back(chat_message_from(item, position++));
    }
    c.metadata = f.object("metadata", "Conversation metadata");
    // A present id of any kind is turned into text. Without one, the id is derived from
    // source_path and title, with a null or missing part passed as an empty optional.
    if (const json::Value* id = f.get("id")) {
        c.id = convert::text(*id);
    } else {
        std::optional<std::string> path;
        std::optional<std::string> title;
        if (const json::Value* v = f.get("source_path"); v && !v->is_null())
            path = convert::text(*v);
        if (const json::Value* v = f.get("title"); v && !v->is_null()) title = convert::text(*v);
        c.id = stable_id({path ? std::optional<std::string_view>(*path) : std::nullopt,
                          title ? std::optional<std::string_view>(*title) : std::nullopt});
    }
    // The default title is applied only here, after the id was derived, so a missing title never
    // enters the id.
    c.title = f.text("title", "Adsız sohbet");
    c.source_tool_id = f.text("source_tool_id", "manual");
    c.source_tool_name = f.text("source_tool_name", "Manuel");
    c.started_at = f.text_or("started_at", "");
    c.updated_at = f.text_or("updated_at", "");
    c.workspace_path = f.text_or("workspace_path", "");
    c.source_path = f.text_or("source_path", "");
    c.model = f.text_or("model", "");
    c.selected = f.truth("selected", false);
    c.record_uid = f.record_uid();
    return c;
}

Conversation Conversation::from_dict(const json::Value& value) {
    json::check_json_compatible(value, "$.conversation");
    return detail::conversation_from(value);
}

Conversation conversation_from_text(std::string_view text, std::string_view title,
                                    std::string_view source_tool_id,
                                    std::string_view source_tool_name,
                                    std::string_view source_path) {
    Conversation c;
    // The id is derived from the tool id, path, title and only the first 256 code points of the
    // text, not the whole text.
    c.id = stable_id({source_tool_id, source_path, title, text::prefix_code_points(text, 256)});
    c.title = title;
    c.source_tool_id = source_tool_id;
    c.source_tool_name = source_tool_name;
    c.source_path = source_path;
    // updated_at takes the time of the call.
    c.updated_at = utc_now_iso();
    ChatMessage m;
    m.index = 0;
    m.role = "user";
    m.content = text;
    c.messages.push_back(std::move(m));
    return c;
}

}  // namespace qv
