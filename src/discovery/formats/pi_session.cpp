// The pi agent's sessions, ~/.pi/agent/sessions/--<folder>--/<time>_<id>.jsonl,
// and OpenClaw's older transcripts in the same form,
// ~/.openclaw/agents/<agent>/sessions/<id>.jsonl: one entry per line (see
// pi_entries.h).
#include "core/fs/files.h"
#include "core/text/unicode.h"
#include "discovery/formats/conversation_builder.h"
#include "discovery/formats/json_input.h"
#include "discovery/formats/pi_entries.h"
#include "discovery/formats/readers.h"
#include "discovery/formats/shape_probe.h"

namespace qv::discovery::formats {

namespace {

// Recognises a pi or OpenClaw session log by the shape of its records, attributes it to a tool by
// its path, and reads the whole file into one PiEntries before any conversation is built.
class PiSessionReader final : public FormatReader {
  public:
    std::string_view format() const override { return "pi-session"; }

    std::optional<std::filesystem::path> recognise(const ShapeProbe& probe) const override {
        // A file counts when any scanned record is either a "session" header with "id" and "cwd",
        // or a "message" entry with "parentId" whose "message" object has a "role" key among its
        // own keys.
        const bool pi = probe.holds_records() && probe.any_record([](const auto& r) {
            const std::string_view type = r.text("type");
            if (type == "session") return r.has("id") && r.has("cwd");
            const ShapeProbe::Member* message = r.find("message");
            return type == "message" && r.has("parentId") && message != nullptr &&
                   message->has_child("role");
        });
        // The source is this one file, so the probe's own path is returned.
        return pi ? std::optional(probe.path()) : std::nullopt;
    }

    // Folder names are compared case-folded, so "Sessions" or "AGENTS" match as well.
    ToolRef tool(const std::filesystem::path& path) const override {
        const auto folded = [](const std::filesystem::path& p) {
            return text::casefold(fs::path_text(p.filename()));
        };
        // OpenClaw keeps agents/<agent>/sessions/<id>.jsonl (wherever its
        // state folder is moved to); pi a folder per working folder.
        const std::filesystem::path sessions = path.parent_path();
        // For example …/agents/main/sessions/abc.jsonl: the parent is "sessions" and its
        // grandparent is "agents", so the file is OpenClaw's wherever that tree lies.
        if (folded(sessions) == "sessions" &&
            folded(sessions.parent_path().parent_path()) == "agents")
            return {"openclaw", "OpenClaw"};
        // Otherwise any component of the path named .openclaw, .clawdbot or .moltbot, compared
        // case-folded, marks OpenClaw; failing both, the file is pi's.
        for (const std::filesystem::path& part : path) {
            const std::string folder = text::casefold(fs::path_text(part));
            if (folder == ".openclaw" || folder == ".clawdbot" || folder == ".moltbot")
                return {"openclaw", "OpenClaw"};
        }
        return {"pi-agent", "Pi coding agent"};
    }

    std::vector<Conversation> read(const Source& source, const DetectedTool& tool) const override {
        PiEntries entries;
        // Every entry is collected first because the branch shown is found from the whole tree.
        // When reading fails, the file yields no conversation rather than a partial one.
        if (!read_json_lines(source.path, [&](json::Value& r) { entries.add(std::move(r)); }))
            return {};
        ConversationBuilder out(tool, format());
        entries.read_into(out);
        // The builder is consumed by finish_file; its result goes through listed to form the
        // returned list.
        return listed(std::move(out).finish_file(source.path));
    }
};

}  // namespace

std::unique_ptr<FormatReader> make_pi_session_reader() {
    return std::make_unique<PiSessionReader>();
}

}  // namespace qv::discovery::formats
