// Zed's text threads, conversations/<title> - <n>.zed.json: the whole
// buffer as "text", and "messages" marking where each message starts in
// it ({"id", "start" (a byte offset), "metadata": {"role", "timestamp"}};
// the oldest files keep the metadata apart, in "message_metadata" by id),
// with the thread's "summary" as its title. {"zed": "context"} names the
// shape.
#include <algorithm>

#include "core/json/write.h"
#include "discovery/formats/conversation_builder.h"
#include "discovery/formats/json_input.h"
#include "discovery/formats/readers.h"
#include "discovery/formats/shape_probe.h"

namespace qv::discovery::formats {

namespace {

class ZedTextThreadReader final : public FormatReader {
  public:
    std::string_view format() const override { return "zed-text-thread"; }

    std::optional<std::filesystem::path> recognise(const ShapeProbe& probe) const override {
        if (probe.layout() != ShapeProbe::Layout::json_object || probe.records().empty())
            return std::nullopt;
        const ShapeProbe::Record& r = probe.records().front();
        const bool zed = r.text("zed") == "context" && r.has("text") && r.has("messages");
        return zed ? std::optional(probe.path()) : std::nullopt;
    }

    ToolRef tool(const std::filesystem::path&) const override { return {"zed", "Zed"}; }

    std::vector<Conversation> read(const Source& source, const DetectedTool& tool) const override {
        const std::optional<json::Value> thread = read_json_file(source.path);
        if (!thread) return {};
        const std::string_view text = text_at(*thread, "text");
        const json::Array* messages = array_at(*thread, "messages");
        if (messages == nullptr) return {};
        const json::Value* separate = at(*thread, "message_metadata");

        ConversationBuilder out(tool, format());
        out.session_id(text_at(*thread, "id"));
        out.title(text_at(*thread, "summary"));
        for (std::size_t i = 0; i < messages->size(); ++i) {
            const json::Value& message = (*messages)[i];
            const std::size_t start = offset(message);
            const std::size_t end =
                i + 1 < messages->size() ? offset((*messages)[i + 1]) : text.size();
            if (start >= end || start >= text.size()) continue;
            const json::Value* metadata = at(message, "metadata");
            if (metadata == nullptr && separate != nullptr) {
                // Kept by the id's own JSON text.
                if (const json::Value* id = at(message, "id"))
                    metadata = at(separate, json::write_one_line(*id));
            }
            const std::string_view role = text_at(metadata, "role");
            const std::string_view body = text.substr(start, std::min(end, text.size()) - start);
            out.spoken(role, body);
        }
        return listed(std::move(out).finish_file(source.path));
    }

  private:
    static std::size_t offset(const json::Value& message) {
        const json::Value* start = at(message, "start");
        return start != nullptr && start->is_int() && start->as_int() >= 0
                   ? static_cast<std::size_t>(start->as_int())
                   : 0;
    }
};

}  // namespace

std::unique_ptr<FormatReader> make_zed_text_thread_reader() {
    return std::make_unique<ZedTextThreadReader>();
}

}  // namespace qv::discovery::formats
