// Google Antigravity's readable copy of a conversation (the editor and its
// CLI keep the conversation itself in a store of protobuf records):
// ~/.gemini/antigravity[-cli]/brain/<conversation id>/.system_generated/logs/
// transcript_full.jsonl, else transcript.jsonl (a shortened copy). One event
// per line. Its fields are not documented; each line is read with the
// generic event rules (role, content, time and tool name from the usual
// keys), and the two files of one conversation are read as one.
#include "core/fs/files.h"
#include "core/text/unicode.h"
#include "discovery/extraction/folded_keys.h"
#include "discovery/extraction/messages.h"
#include "discovery/formats/conversation_builder.h"
#include "discovery/formats/json_input.h"
#include "discovery/formats/readers.h"
#include "discovery/formats/shape_probe.h"

namespace qv::discovery::formats {

namespace {

namespace stdfs = std::filesystem;

constexpr std::string_view FULL = "transcript_full.jsonl";
constexpr std::string_view SHORT = "transcript.jsonl";

class AntigravityTranscriptReader final : public FormatReader {
  public:
    std::string_view format() const override { return "antigravity-transcript"; }

    std::optional<stdfs::path> recognise(const ShapeProbe& probe) const override {
        if (probe.name() != FULL && probe.name() != SHORT) return std::nullopt;
        if (!probe.holds_records()) return std::nullopt;
        const stdfs::path logs = probe.path().parent_path();
        if (fs::path_text(logs.filename()) != "logs" ||
            fs::path_text(logs.parent_path().filename()) != ".system_generated") {
            return std::nullopt;
        }
        return logs;
    }

    std::vector<stdfs::path> files(const stdfs::path& logs) const override {
        std::vector<stdfs::path> out;
        for (const std::string_view name : {FULL, SHORT}) {
            std::error_code ec;
            stdfs::path file = logs / name;
            if (stdfs::is_regular_file(file, ec)) out.push_back(std::move(file));
        }
        return out;
    }

    ToolRef tool(const stdfs::path& logs) const override {
        for (const auto& part : logs) {
            if (part == "antigravity-cli") return {"antigravity-cli", "Antigravity CLI (agy)"};
        }
        return {"antigravity", "Google Antigravity"};
    }

    std::vector<Conversation> read(const Source& source, const DetectedTool& tool) const override {
        const stdfs::path& logs = source.path;
        if (source.files.empty()) return {};
        // The full copy when there is one.
        const stdfs::path& file = source.files.front();
        ConversationBuilder out(tool, format());
        const std::string id = fs::path_text(logs.parent_path().parent_path().filename());
        out.session_id(id);
        ViewCache views;
        std::int64_t index = 0;
        const bool read = read_json_lines(file, [&](json::Value& r) {
            views.clear();
            std::optional<ChatMessage> m = detail::message_from_event(r, index++, views);
            if (!m) return;
            if (m->role == "user") {
                out.user(m->content, m->timestamp);
            } else if (m->role == "assistant") {
                out.assistant(m->content, m->timestamp, m->model);
            } else if (m->role == "tool") {
                out.tool(m->tool_name, m->content, m->timestamp);
            } else {
                out.system(m->content, m->timestamp);
            }
        });
        if (!read) return {};
        return listed(std::move(out).finish(logs, id, mtime_of(file)));
    }
};

}  // namespace

std::unique_ptr<FormatReader> make_antigravity_transcript_reader() {
    return std::make_unique<AntigravityTranscriptReader>();
}

}  // namespace qv::discovery::formats
