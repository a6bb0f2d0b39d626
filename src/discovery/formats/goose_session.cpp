// Goose's older session files, <data>/sessions/<session>.jsonl (before its
// SQLite store): a first line of metadata ({"working_dir", "description",
// "message_count", …}) and then one message per line ({"role", "created" in
// seconds, "content": [contents]}, the contents as the store keeps them).
#include "core/fs/files.h"
#include "discovery/formats/conversation_builder.h"
#include "discovery/formats/goose_message.h"
#include "discovery/formats/json_input.h"
#include "discovery/formats/readers.h"
#include "discovery/formats/shape_probe.h"

namespace qv::discovery::formats {

namespace {

class GooseSessionReader final : public FormatReader {
  public:
    std::string_view format() const override { return "goose-session"; }

    std::optional<std::filesystem::path> recognise(const ShapeProbe& probe) const override {
        // Only the first record is checked: it must be the metadata line, with "working_dir" and
        // either "description" or "message_count".
        if (!probe.holds_records() || probe.records().empty()) return std::nullopt;
        const ShapeProbe::Record& meta = probe.records().front();
        const bool goose =
            meta.has("working_dir") && (meta.has("description") || meta.has("message_count"));
        return goose ? std::optional(probe.path()) : std::nullopt;
    }

    ToolRef tool(const std::filesystem::path&) const override { return {"goose", "Goose"}; }

    std::vector<Conversation> read(const Source& source, const DetectedTool& tool) const override {
        ConversationBuilder out(tool, format());
        // The session id is the file name without ".jsonl", since the message lines carry no id of
        // their own.
        out.session_id(fs::path_text(source.path.stem()));
        ToolCalls calls;
        // Only the first parsed line may be metadata; a first line without "working_dir" falls
        // through and is read as a message.
        bool first = true;
        const bool read = read_json_lines(source.path, [&](json::Value& record) {
            if (first) {
                first = false;
                if (at(record, "working_dir") != nullptr) {
                    out.title(text_at(record, "description"));
                    out.workspace(text_at(record, "working_dir"));
                    return;
                }
            }
            // A line without a "content" array adds nothing, and lines that fail to parse never
            // reach this callback.
            const json::Array* contents = array_at(record, "content");
            if (contents == nullptr) return;
            const json::Value* created = at(record, "created");
            // "created" is in seconds and goes through time_text; a message without it gets an
            // empty time.
            goose_message(text_at(record, "role"), *contents,
                          created != nullptr ? time_text(*created) : std::string(), calls, out);
        });
        // An unopenable file yields no conversation, as does a plain-UTF-8 file that grows past
        // MAX_FILE_BYTES.
        if (!read) return {};
        // A whole file becomes a single conversation.
        return listed(std::move(out).finish_file(source.path));
    }
};

}  // namespace

std::unique_ptr<FormatReader> make_goose_session_reader() {
    return std::make_unique<GooseSessionReader>();
}

}  // namespace qv::discovery::formats
