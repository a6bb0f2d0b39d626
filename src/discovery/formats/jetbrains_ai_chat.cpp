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
constexpr std::array<std::string_view, 6> TITLE_FIELDS{"title",           "name",
                                                       "presentableName", "chatTitle",
                                                       "subject",         "summary"};
constexpr std::array<std::string_view, 6> ID_FIELDS{"id",     "uid",       "chatId",
                                                    "chatUid", "sessionId", "conversationId"};
constexpr std::array<std::string_view, 6> TIME_FIELDS{"timestamp", "createdAt", "created",
                                                      "time",      "date",      "creationTime"};

// Elements of the serializer's own layout, which are no beans.
bool is_container(std::string_view tag) {
    return tag == "option" || tag == "list" || tag == "set" || tag == "map" || tag == "entry" ||
           tag == "array" || tag == "component" || tag == "value" || tag == "key";
}

// A field of a bean: the option's value, or the text inside it (a value
// with line ends is written as the option's content by some builds).
std::optional<std::string_view> field(const xml::Element& bean, std::string_view name) {
    for (const xml::Element& child : bean.children) {
        if (child.local != "option") continue;
        const std::string* key = child.attribute("name");
        if (key == nullptr || *key != name) continue;
        if (const std::string* value = child.attribute("value")) return *value;
        if (child.children.empty()) return std::string_view(child.text);
    }
    return std::nullopt;
}

template <std::size_t N>
std::string_view first_field(const xml::Element& bean, const std::array<std::string_view, N>& names) {
    for (const std::string_view name : names) {
        if (const auto value = field(bean, name); value && !text::is_blank(*value)) return *value;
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
    const auto has = [&said](std::string_view part) { return said.find(part) != std::string::npos; };
    if (has("user") || has("human") || has("request") || has("question")) return "user";
    if (has("assistant") || has("bot") || has("answer") || has("response") || has("model") ||
        has("agent") || said.starts_with("ai"))
        return "assistant";
    if (has("system")) return "system";
    return {};
}

// Who wrote a message: from a field that names the writer, else from the
// bean's class (a field such as "type" may name the text's kind instead).
std::string_view role_of(const xml::Element& bean) {
    for (const std::string_view name : ROLE_FIELDS) {
        if (const auto value = field(bean, name)) {
            if (const std::string_view role = role_named(*value); !role.empty()) return role;
        }
    }
    return role_named(bean.local);
}

struct Chat {
    const xml::Element* bean = nullptr;  // null: the component itself
    std::vector<const xml::Element*> messages;
};

class Collector {
  public:
    void walk(const xml::Element& element, const xml::Element* owner) {
        const bool bean = !is_container(element.local);
        if (bean && is_message(element)) {
            chat_of(owner).messages.push_back(&element);
            return;
        }
        for (const xml::Element& child : element.children)
            walk(child, bean ? &element : owner);
    }

    std::vector<Chat> chats() && { return std::move(chats_); }

  private:
    static bool is_message(const xml::Element& bean) {
        return !first_field(bean, TEXT_FIELDS).empty() && !role_of(bean).empty();
    }

    Chat& chat_of(const xml::Element* owner) {
        for (Chat& chat : chats_) {
            if (chat.bean == owner) return chat;
        }
        chats_.push_back(Chat{owner, {}});
        return chats_.back();
    }

    std::vector<Chat> chats_;
};

const xml::Element* chat_component(const xml::Element& root) {
    for (const xml::Element& child : root.children) {
        const std::string* name = child.attribute("name");
        if (child.local == "component" && name != nullptr &&
            std::find(COMPONENTS.begin(), COMPONENTS.end(), *name) != COMPONENTS.end())
            return &child;
    }
    return nullptr;
}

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
        const bool workspace =
            (probe.name() == "workspace.xml" && probe.in_folder(".idea")) ||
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
        auto root = xml::parse_tree(bytes.value(), 128);
        if (!root) return {};
        const xml::Element* component = chat_component(root.value());
        if (component == nullptr) return {};
        Collector collector;
        collector.walk(*component, nullptr);

        // A project's own workspace file names its folder.
        std::string workspace;
        if (fs::path_text(source.path.filename()) == "workspace.xml")
            workspace = fs::path_text(source.path.parent_path().parent_path());
        std::vector<Conversation> out;
        const std::vector<Chat> chats = std::move(collector).chats();
        for (std::size_t i = 0; i < chats.size(); ++i) {
            const Chat& chat = chats[i];
            ConversationBuilder c(tool, format());
            if (chat.bean != nullptr) {
                c.session_id(first_field(*chat.bean, ID_FIELDS));
                c.title(first_field(*chat.bean, TITLE_FIELDS));
                c.started_at(time_of(first_field(*chat.bean, TIME_FIELDS)));
            }
            if (!c.has_session_id() && chats.size() > 1) c.key(std::to_string(i));
            c.workspace(workspace);
            for (const xml::Element* message : chat.messages) {
                c.spoken(role_of(*message), first_field(*message, TEXT_FIELDS),
                         time_of(first_field(*message, TIME_FIELDS)));
            }
            if (auto conversation = std::move(c).finish(source.path, stem_text(source.path),
                                                        mtime_of(source.path)))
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
