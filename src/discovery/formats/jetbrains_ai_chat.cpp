// JetBrains AI Assistant's chats, kept by the IDE in its workspace files:
// <config>/workspace/<project>.xml and a project's .idea/workspace.xml, in
// the component "AiAssistantConversation" (older builds:
// "ChatSessionStateTemp"). The IDE writes a component's state the way its
// XML serializer writes every bean: a bean is an element named after its
// class, each field an <option name="…" value="…"/> (a long or nested
// value as the option's content), a list <list> of beans. A chat is the
// bean whose list holds its messages; a message is a bean with a text and
// who wrote it. The field names are taken from the names the plugin's
// beans are known by, several for each, so that a renamed field of a
// newer build still reads.
#include <algorithm>
#include <array>
#include <charconv>
#include <utility>
#include <vector>

#include "core/fs/files.h"
#include "core/json/value.h"
#include "core/text/unicode.h"
#include "core/xml/xml_parser.h"
#include "discovery/extraction/files.h"
#include "discovery/formats/conversation_builder.h"
#include "discovery/formats/readers.h"
#include "discovery/formats/shape_probe.h"

namespace qv::discovery::formats {

namespace {

constexpr std::array<std::string_view, 2> COMPONENTS{"AiAssistantConversation",
                                                     "ChatSessionStateTemp"};

constexpr std::array<std::string_view, 7> TEXT_FIELDS{
    "text", "content", "message", "rawText", "markdownText", "displayText", "userText"};
constexpr std::array<std::string_view, 6> ROLE_FIELDS{"role",   "author", "sender",
                                                      "source", "kind",   "type"};
constexpr std::array<std::string_view, 6> TITLE_FIELDS{"title",     "name",    "presentableName",
                                                       "chatTitle", "subject", "summary"};
constexpr std::array<std::string_view, 6> ID_FIELDS{"id",      "uid",       "chatId",
                                                    "chatUid", "sessionId", "conversationId"};
constexpr std::array<std::string_view, 6> TIME_FIELDS{"timestamp", "createdAt", "created",
                                                      "time",      "date",      "creationTime"};

// Elements of the serializer's own layout, which are no beans.
bool is_container(std::string_view tag) {
    return tag == "option" || tag == "list" || tag == "set" || tag == "map" || tag == "entry" ||
           tag == "array" || tag == "component" || tag == "value" || tag == "key";
}

// A bean's fields: its <option> children with their values (the value
// attribute, or the text inside: a value with line ends is written as the
// option's content by some builds).
using Fields = std::vector<std::pair<std::string, std::string>>;

std::optional<std::string_view> field(const Fields& fields, std::string_view name) {
    for (const auto& [key, value] : fields) {
        if (key == name) return std::string_view(value);
    }
    return std::nullopt;
}

template <std::size_t N>
std::string_view first_field(const Fields& fields, const std::array<std::string_view, N>& names) {
    for (const std::string_view name : names) {
        if (const auto value = field(fields, name); value && !text::is_blank(*value)) return *value;
    }
    return {};
}

// A time as the beans keep it: milliseconds since the epoch, or text.
std::string time_of(std::string_view text) {
    std::int64_t number = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    if (error == std::errc() && end == text.data() + text.size())
        return time_text(json::Value(number));
    return std::string(text);
}

// The role a name of a writer stands for, or "".
std::string_view role_named(std::string_view name) {
    const std::string said = text::casefold(name);
    const auto has = [&said](std::string_view part) {
        return said.find(part) != std::string::npos;
    };
    if (has("user") || has("human") || has("request") || has("question")) return "user";
    if (has("assistant") || has("bot") || has("answer") || has("response") || has("model") ||
        has("agent") || said.starts_with("ai"))
        return "assistant";
    if (has("system")) return "system";
    return {};
}

// Who wrote a message: from a field that names the writer, else from the
// bean's class (a field such as "type" may name the text's kind instead).
std::string_view role_of(const Fields& fields, std::string_view tag) {
    for (const std::string_view name : ROLE_FIELDS) {
        if (const auto value = field(fields, name)) {
            if (const std::string_view role = role_named(*value); !role.empty()) return role;
        }
    }
    return role_named(tag);
}

struct Message {
    std::string_view role;
    std::string text;
    std::string time;
};

struct Chat {
    Fields fields;  // empty for messages listed in the component itself
    std::vector<Message> messages;
};

// Too deep a nesting is no workspace file.
constexpr std::size_t MAX_DEPTH = 256;
struct TooDeep {};

// Collects the chats of the chat component as the document streams by:
// only the fields of the beans still open and the messages found are kept,
// so a large workspace file costs little more than the chats it holds.
class ChatCollector final : public xml::Handler {
  public:
    void start(const xml::Name& name, const xml::Attributes& attributes) override {
        if (frames_.size() >= MAX_DEPTH) throw TooDeep{};
        Frame frame;
        if (!in_component_) {
            const auto component = attributes.get("name");
            if (name.local == "component" && component &&
                std::find(COMPONENTS.begin(), COMPONENTS.end(), *component) != COMPONENTS.end()) {
                in_component_ = true;
                beans_.emplace_back();
                frame.kind = Frame::bean;
            }
            frames_.push_back(std::move(frame));
            return;
        }
        if (!frames_.empty()) frames_.back().has_child = true;
        if (name.local == "option") {
            // A field only when the option is a bean's own.
            if (!frames_.empty() && frames_.back().kind == Frame::bean) {
                frame.kind = Frame::field;
                frame.name = attributes.get("name").value_or("");
                if (const auto value = attributes.get("value")) {
                    beans_.back().fields.emplace_back(frame.name, *value);
                    frame.kind = Frame::other;
                }
            }
        } else if (!is_container(name.local)) {
            frame.kind = Frame::bean;
            beans_.emplace_back();
            beans_.back().tag = name.local;
        }
        frames_.push_back(std::move(frame));
    }

    void text(std::string_view piece) override {
        if (!frames_.empty() && frames_.back().kind == Frame::field) frames_.back().text += piece;
    }

    void end(const xml::Name&) override {
        Frame frame = std::move(frames_.back());
        frames_.pop_back();
        if (!in_component_) return;
        if (frame.kind == Frame::field && !frame.has_child) {
            beans_.back().fields.emplace_back(std::move(frame.name), std::move(frame.text));
        } else if (frame.kind == Frame::bean) {
            Bean bean = std::move(beans_.back());
            beans_.pop_back();
            if (beans_.empty()) {
                // The component itself: messages listed directly in it.
                if (!bean.messages.empty()) chats_.push_back(Chat{{}, std::move(bean.messages)});
                in_component_ = false;
                return;
            }
            const std::string_view text = first_field(bean.fields, TEXT_FIELDS);
            const std::string_view role = text.empty() ? "" : role_of(bean.fields, bean.tag);
            if (!role.empty()) {
                // What a message holds inside it (attachments, say) is part
                // of it, not messages of its own.
                beans_.back().messages.push_back(Message{
                    role, std::string(text), time_of(first_field(bean.fields, TIME_FIELDS))});
            } else if (!bean.messages.empty()) {
                chats_.push_back(Chat{std::move(bean.fields), std::move(bean.messages)});
            }
        }
    }

    std::vector<Chat> chats() && { return std::move(chats_); }

  private:
    struct Frame {
        enum Kind { other, bean, field } kind = other;
        std::string name;  // a field's name
        std::string text;  // a field's text so far
        bool has_child = false;
    };
    struct Bean {
        std::string tag;
        Fields fields;
        std::vector<Message> messages;
    };

    std::vector<Frame> frames_;
    std::vector<Bean> beans_;
    bool in_component_ = false;
    std::vector<Chat> chats_;
};

class JetBrainsAiChatReader final : public FormatReader {
  public:
    std::string_view format() const override { return "jetbrains-ai-chat"; }

    std::optional<std::filesystem::path> recognise(const ShapeProbe& probe) const override {
        if (probe.layout() != ShapeProbe::Layout::text || !probe.name().ends_with(".xml"))
            return std::nullopt;
        const std::string_view head = probe.head();
        const bool named = std::any_of(COMPONENTS.begin(), COMPONENTS.end(), [head](auto name) {
            return head.find(name) != std::string_view::npos;
        });
        // The IDE writes a file's components in the order of their names, so
        // in a large workspace file the chat may lie past the head.
        const bool workspace = (probe.name() == "workspace.xml" && probe.in_folder(".idea")) ||
                               (probe.in_folder("workspace") && probe.starts_with("<?xml"));
        return named || workspace ? std::optional(probe.path()) : std::nullopt;
    }

    ToolRef tool(const std::filesystem::path&) const override {
        return {"jetbrains-ai-assistant", "JetBrains AI Assistant"};
    }

    bool own_tool_only() const override { return true; }

    std::vector<Conversation> read(const Source& source, const DetectedTool& tool) const override {
        const auto bytes = fs::read_file(source.path, static_cast<std::size_t>(MAX_FILE_BYTES));
        if (!bytes) return {};
        ChatCollector collector;
        try {
            if (!xml::parse(bytes.value(), collector, xml::Names::local)) return {};
        } catch (const TooDeep&) {
            return {};
        }

        // A project's own workspace file names its folder.
        std::string workspace;
        if (fs::path_text(source.path.filename()) == "workspace.xml")
            workspace = fs::path_text(source.path.parent_path().parent_path());
        std::vector<Conversation> out;
        const std::vector<Chat> chats = std::move(collector).chats();
        for (std::size_t i = 0; i < chats.size(); ++i) {
            const Chat& chat = chats[i];
            ConversationBuilder c(tool, format());
            c.session_id(first_field(chat.fields, ID_FIELDS));
            c.title(first_field(chat.fields, TITLE_FIELDS));
            c.started_at(time_of(first_field(chat.fields, TIME_FIELDS)));
            if (!c.has_session_id() && chats.size() > 1) c.key(std::to_string(i));
            c.workspace(workspace);
            for (const Message& message : chat.messages)
                c.spoken(message.role, message.text, message.time);
            if (auto conversation =
                    std::move(c).finish(source.path, stem_text(source.path), mtime_of(source.path)))
                out.push_back(std::move(*conversation));
        }
        return out;
    }
};

}  // namespace

std::unique_ptr<FormatReader> make_jetbrains_ai_chat_reader() {
    return std::make_unique<JetBrainsAiChatReader>();
}

}  // namespace qv::discovery::formats
