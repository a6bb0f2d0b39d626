// ShellGPT's chats (`sgpt --chat <id>`): one file per chat, named by the
// chat's id without a suffix, in its chat cache folder (CHAT_CACHE_PATH, by
// default <temp>/chat_cache). It holds the messages as they were sent, a
// JSON array of {"role", "content"}, the first of them the role's system
// prompt that sgpt sends with every request. No times are kept.
#include "core/fs/files.h"
#include "discovery/formats/conversation_builder.h"
#include "discovery/formats/json_input.h"
#include "discovery/formats/readers.h"
#include "discovery/formats/shape_probe.h"

namespace qv::discovery::formats {

namespace {

class ShellGptChatReader final : public FormatReader {
  public:
    std::string_view format() const override { return "shell-gpt-chat"; }

    std::optional<std::filesystem::path> recognise(const ShapeProbe& probe) const override {
        // A plain list of messages is what many tools send; without a
        // suffix, and opening with the role prompt sgpt puts first, it is
        // one of sgpt's chats.
        if (probe.layout() != ShapeProbe::Layout::json_array || probe.records().empty())
            return std::nullopt;
        if (!probe.path().extension().empty()) return std::nullopt;
        const bool messages = !probe.any_record([](const ShapeProbe::Record& r) {
            return !r.has("role") || !r.has("content");
        });
        const bool shell_gpt = messages && probe.records().front().text("role") == "system";
        return shell_gpt ? std::optional(probe.path()) : std::nullopt;
    }

    ToolRef tool(const std::filesystem::path&) const override {
        return {"shell-gpt", "ShellGPT (sgpt)"};
    }

    std::vector<Conversation> read(const Source& source, const DetectedTool& tool) const override {
        const std::optional<json::Value> chat = read_json_file(source.path);
        if (!chat || !chat->is_array()) return {};
        ConversationBuilder out(tool, format());
        out.session_id(fs::path_text(source.path.filename()));
        bool first = true;
        for (const json::Value& message : chat->as_array()) {
            const std::string_view role = text_at(message, "role");
            const json::Value* content = at(message, "content");
            const std::string text = content != nullptr ? text_of(*content) : std::string();
            // The role's prompt, the same in every chat of that role, is
            // no message of this one.
            if (first && role == "system") {
                first = false;
                continue;
            }
            first = false;
            out.spoken(role, text);
        }
        return listed(std::move(out).finish_file(source.path));
    }
};

}  // namespace

std::unique_ptr<FormatReader> make_shell_gpt_chat_reader() {
    return std::make_unique<ShellGptChatReader>();
}

}  // namespace qv::discovery::formats
