// Gemini CLI chats, ~/.gemini/tmp/<project>/chats/session-*.json(l).
// The older .json is one object {"sessionId", "projectHash", "startTime",
// "lastUpdated", "messages"}; the newer .jsonl starts with that header (no
// messages) and logs each message as a line, again whenever it changes
// (the same "id", with its tool calls added), with {"$set": {...}} lines
// updating the header and {"$rewindTo": id} lines taking messages back.
// Messages: {"id", "timestamp", "type": "user" | "gemini" | "info" | "error",
// "content", "displayContent" (what the user typed, when the tool expanded
// it), "thoughts", "toolCalls", "model"}.
#include <unordered_map>
#include <vector>

#include "core/text/unicode.h"
#include "discovery/formats/conversation_builder.h"
#include "discovery/formats/json_input.h"
#include "discovery/formats/readers.h"
#include "discovery/formats/shape_probe.h"

namespace qv::discovery::formats {

namespace {

// The text parts of a content value (a text, or parts with "text").
std::string parts_text(const json::Value* content) {
    // A plain string is returned untrimmed. For an array, each part's "text" is trimmed, empty
    // ones are skipped, and the rest are joined with '\n'. Any other kind of value gives an empty
    // string. For example, [{"text":" a "},{"inlineData":…},{"text":"b"}] gives "a\nb".
    if (content == nullptr) return {};
    if (content->is_text()) return content->as_text();
    if (!content->is_array()) return {};
    std::string out;
    for (const json::Value& part : content->as_array()) {
        const std::string_view text = text::trim(text_at(part, "text"));
        if (text.empty()) continue;
        if (!out.empty()) out += '\n';
        out += text;
    }
    return out;
}

// What a function response said: its "output", else the whole response.
std::string response_text(const json::Value& function_response) {
    // Without a "response" the result is empty. Without "output" or "error", the whole response is
    // rendered as input text.
    const json::Value* response = at(function_response, "response");
    if (response == nullptr) return {};
    const json::Value* output = at(response, "output");
    if (output == nullptr) output = at(response, "error");
    return output != nullptr ? text_of(*output) : input_text(*response);
}

// Gathers the messages first, because later lines can replace a message by id or rewind the list.
// Nothing reaches the builder's messages until finish. messages_ keeps file order, and by_id_ maps
// each id to its index there. Every index it holds stays below messages_.size().
class Chat {
  public:
    explicit Chat(const DetectedTool& tool) : out_(tool, "gemini-cli") {}

    void header(const json::Value& h) {
        // The session id is taken only once, so a later "$set" cannot change it. The other fields
        // are overwritten whenever a newer value is non-empty.
        if (!out_.has_session_id()) out_.session_id(text_at(h, "sessionId"));
        const std::string_view summary = text_at(h, "summary");
        if (!summary.empty()) out_.title(summary);
        const std::string_view start = text_at(h, "startTime");
        if (!start.empty()) out_.started_at(std::string(start));
        const std::string_view last = text_at(h, "lastUpdated");
        if (!last.empty()) out_.updated_at(std::string(last));
    }

    // A message line: a later line with the same id replaces the earlier.
    void message(const json::Value& m) {
        // A message without an id is always appended and never replaced. A replacement keeps the
        // original position. For example, lines a, b, a' leave [a', b].
        const std::string_view id = text_at(m, "id");
        if (!id.empty()) {
            const auto [it, added] = by_id_.emplace(std::string(id), messages_.size());
            if (!added) {
                messages_[it->second] = m;
                return;
            }
        }
        messages_.push_back(m);
    }

    void line(const json::Value& r) {
        // The checks run in this order: a "$set", then a "$rewindTo", then any object with "type"
        // as a message, then a bare header with "sessionId". Lines matching none are ignored, as
        // is a rewind whose value is not text.
        if (const json::Value* set = at(r, "$set")) {
            header(*set);
        } else if (const json::Value* rewind = at(r, "$rewindTo")) {
            if (rewind->is_text()) rewind_to(rewind->as_text());
        } else if (r.is_object() && r.as_object().contains("type")) {
            message(r);
        } else if (at(r, "sessionId") != nullptr) {
            header(r);
        }
    }

    std::optional<Conversation> finish(const Source& source) && {
        for (const json::Value& m : messages_) build(m);
        return std::move(out_).finish_file(source.path);
    }

  private:
    // The message and those after it are taken back.
    void rewind_to(std::string_view id) {
        // An unknown id leaves everything unchanged.
        const auto it = by_id_.find(std::string(id));
        if (it == by_id_.end()) return;
        const std::size_t keep = it->second;
        // The message with that id and all after it are dropped, and their ids are erased, so a
        // later line with the same id is appended anew. For example, [a, b, c] rewound to b has
        // keep=1 and leaves [a] with {a:0}.
        messages_.resize(keep);
        for (auto i = by_id_.begin(); i != by_id_.end();) {
            i = i->second >= keep ? by_id_.erase(i) : std::next(i);
        }
    }

    void build(const json::Value& m) {
        const std::string_view type = text_at(m, "type");
        std::string time;
        if (const json::Value* t = at(m, "timestamp")) time = time_text(*t);
        if (type == "user") {
            user(m, time);
        } else if (type == "gemini" || type == "model") {
            answer(m, time);
        } else if (type == "info" || type == "error" || type == "warning") {
            out_.system(parts_text(at(m, "content")), time);
        }
    }

    void user(const json::Value& m, const std::string& time) {
        const json::Value* content = at(m, "content");
        const json::Value* display = at(m, "displayContent");
        const std::string sent = parts_text(content);
        // Without "displayContent", non-blank content is the user's turn. Blank content that is an
        // array is read for function responses instead.
        if (display == nullptr) {
            if (!text::is_blank(sent)) {
                out_.user(sent, time);
            } else if (content != nullptr && content->is_array()) {
                // Tool results the tool sent on the user's behalf.
                for (const json::Value& part : content->as_array()) {
                    if (const json::Value* fr = at(part, "functionResponse"))
                        out_.tool(text_at(fr, "name"), response_text(*fr), time);
                }
            }
            return;
        }
        // The window shows what was typed; what the tool made of it (an
        // expanded command) is text it injected.
        const std::string typed = parts_text(display);
        // When the typed text is blank, what was sent is logged as system text only.
        if (text::is_blank(typed)) {
            out_.system(sent, time);
            return;
        }
        out_.user(typed, time);
        // The expanded text is logged as well only when it differs after trimming. For example,
        // typed "/fix" sent as a full prompt yields a user "/fix" and a system entry with the
        // prompt.
        if (text::trim(sent) != text::trim(typed)) out_.system(sent, time);
    }

    void answer(const json::Value& m, const std::string& time) {
        if (const json::Array* thoughts = array_at(m, "thoughts")) {
            for (const json::Value& thought : *thoughts) {
                const std::string_view subject = text::trim(text_at(thought, "subject"));
                const std::string_view description = text::trim(text_at(thought, "description"));
                std::string text(subject);
                // The ": " separator appears only when both subject and description are non-empty.
                // Otherwise the non-empty one stands alone.
                if (!subject.empty() && !description.empty()) text += ": ";
                text += description;
                out_.reasoning(text);
            }
        }
        const std::string_view model = text_at(m, "model");
        // The builder can return null, and then no id is set.
        if (ChatMessage* a = out_.assistant(parts_text(at(m, "content")), time, model))
            a->id = text_at(m, "id");
        const json::Array* calls = array_at(m, "toolCalls");
        if (calls == nullptr) return;
        for (const json::Value& call : *calls) {
            const std::string_view name = text_at(call, "name");
            // A call's own timestamp overrides the message time for both of its entries.
            std::string call_time = time;
            if (const json::Value* t = at(call, "timestamp")) call_time = time_text(*t);
            const json::Value* args = at(call, "args");
            // Each call yields two tool entries: one with its arguments here and one with its
            // result below.
            out_.tool(name, args != nullptr ? input_text(*args) : "", call_time);
            std::string result;
            if (const json::Array* results = array_at(call, "result")) {
                for (const json::Value& part : *results) {
                    if (const json::Value* fr = at(part, "functionResponse")) {
                        if (!result.empty()) result += '\n';
                        result += response_text(*fr);
                    }
                }
            }
            // "resultDisplay" is used only when the function responses gave blank text.
            if (text::is_blank(result)) {
                if (const json::Value* shown = at(call, "resultDisplay")) result = text_of(*shown);
            }
            out_.tool(name, result, call_time);
        }
    }

    ConversationBuilder out_;
    // Holds copies of the message values, so a replacement overwrites the stored copy in place.
    std::vector<json::Value> messages_;
    std::unordered_map<std::string, std::size_t> by_id_;
};

// A header record has both "sessionId" and "projectHash".
bool is_header(const ShapeProbe::Record& r) { return r.has("sessionId") && r.has("projectHash"); }

class GeminiCliReader final : public FormatReader {
  public:
    std::string_view format() const override { return "gemini-cli"; }

    std::optional<std::filesystem::path> recognise(const ShapeProbe& probe) const override {
        const auto& records = probe.records();
        if (records.empty()) return std::nullopt;
        // A single object must itself be a header.
        if (probe.layout() == ShapeProbe::Layout::json_object)
            return is_header(records.front()) ? std::optional(probe.path()) : std::nullopt;
        if (probe.layout() != ShapeProbe::Layout::json_lines) return std::nullopt;
        // JSON lines qualify through a header on the first line, or through any "gemini" record
        // that has both an id and a timestamp.
        if (is_header(records.front())) return probe.path();
        for (const ShapeProbe::Record& r : records) {
            if (r.text("type") == "gemini" && r.has("id") && r.has("timestamp"))
                return probe.path();
        }
        return std::nullopt;
    }

    ToolRef tool(const std::filesystem::path&) const override {
        return {"gemini-cli", "Gemini CLI"};
    }

    std::vector<Conversation> read(const Source& source, const DetectedTool& tool) const override {
        Chat chat(tool);
        // The older form is one document; the newer does not parse as one.
        if (std::optional<json::Value> document = read_json_file(source.path);
            document && array_at(*document, "messages") != nullptr) {
            chat.header(*document);
            if (const json::Array* messages = array_at(*document, "messages")) {
                for (const json::Value& m : *messages) chat.message(m);
            }
        } else if (!read_json_lines(source.path, [&](json::Value& r) { chat.line(r); })) {
            // A failed line read gives no conversations.
            return {};
        }
        return listed(std::move(chat).finish(source));
    }
};

}  // namespace

std::unique_ptr<FormatReader> make_gemini_cli_reader() {
    return std::make_unique<GeminiCliReader>();
}

}  // namespace qv::discovery::formats
