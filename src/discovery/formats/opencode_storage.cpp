// opencode's file storage (before its SQLite store; Kilo's CLI keeps the
// same), ~/.local/share/opencode/storage/: a session is spread over many
// small JSON files that the reader puts back together.
// - session/<project>/<session>.json: {"id": "ses_…", "title", "directory",
//   "time": {"created", "updated"}};
// - message/<session>/<message>.json: {"id": "msg_…", "sessionID", "role",
//   "time", "modelID", "path": {"cwd"}, "error"};
// - part/<message>/<part>.json: {"id": "prt_…", "messageID", "type": "text" |
//   "reasoning" | "tool" | "step-start" | …, "text", "tool", "state"}.
// The text lives in the parts only. Ids sort in the order they were made.
// Version 0.5 kept the same records as session/info/<session>.json,
// session/message/<session>/… and session/part/<session>/<message>/….
#include <algorithm>

#include "core/fs/files.h"
#include "core/text/unicode.h"
#include "discovery/formats/conversation_builder.h"
#include "discovery/formats/json_input.h"
#include "discovery/formats/opencode_parts.h"
#include "discovery/formats/readers.h"
#include "discovery/formats/shape_probe.h"

namespace qv::discovery::formats {

namespace {

namespace stdfs = std::filesystem;

// More files than this are not read for one session.
constexpr std::size_t MAX_SESSION_FILES = 20'000;

// Compares only the last path component, so any folder with that name matches wherever the storage
// lies.
bool named(const stdfs::path& path, std::string_view name) {
    return fs::path_text(path.filename()) == name;
}

// Where a session's files are.
struct Layout {
    // The storage root: "session" lies directly under it in both layouts, while "message" and
    // "part" lie beside it unless the layout is legacy.
    stdfs::path storage;
    // True for the older layout, which nests messages, parts and session files under "session".
    bool legacy = false;
    // The session id ("ses_…"), which also names the session's message folder.
    std::string session;

    // For example storage/message/ses_1, or storage/session/message/ses_1 when legacy.
    stdfs::path messages() const {
        return legacy ? storage / "session" / "message" / session : storage / "message" / session;
    }
    // The legacy layout puts the session id between "part" and the message id.
    stdfs::path parts(std::string_view message) const {
        return legacy ? storage / "session" / "part" / session / fs::path_from_text(message)
                      : storage / "part" / fs::path_from_text(message);
    }
    // The session's own file, when it exists.
    std::optional<stdfs::path> session_file() const {
        std::error_code ec;
        const stdfs::path name = fs::path_from_text(session + ".json");
        // The legacy layout keeps every session file in the single "info" folder.
        if (legacy) {
            stdfs::path file = storage / "session" / "info" / name;
            if (stdfs::is_regular_file(file, ec)) return file;
            return std::nullopt;
        }
        // The current layout files a session under its project folder, which is not known here, so
        // each folder under "session" is tried. The first one holding <session>.json wins, and a
        // listing error ends the search with none.
        for (stdfs::directory_iterator it(storage / "session", ec), end; !ec && it != end;
             it.increment(ec)) {
            stdfs::path file = it->path() / name;
            if (stdfs::is_regular_file(file, ec)) return file;
        }
        return std::nullopt;
    }
    // The path that stands for the session.
    stdfs::path source() const { return session_file().value_or(messages()); }
};

// The layout of a session file, message file or part file.
std::optional<Layout> locate(const stdfs::path& file, std::string_view id,
                             std::string_view session) {
    // The file's ancestors, nearest first. Which of them are named "session", "message", "info" or
    // "part" tells the two layouts apart and places the storage root.
    const stdfs::path p1 = file.parent_path();
    const stdfs::path p2 = p1.parent_path();
    const stdfs::path p3 = p2.parent_path();
    const stdfs::path p4 = p3.parent_path();
    Layout layout;
    if (id.starts_with("ses_")) {
        layout.session = id;
        // session/info/ses_x.json is legacy; session/<project>/ses_x.json is current. In both, the
        // root is the folder above "session".
        if (named(p1, "info") && named(p2, "session")) {
            layout.legacy = true;
            layout.storage = p3;
        } else if (named(p2, "session")) {
            layout.storage = p3;
        } else {
            return std::nullopt;
        }
    } else if (id.starts_with("msg_")) {
        // A message names its session in "sessionID". Without it, the name of the folder holding
        // the message is used.
        layout.session = !session.empty() ? std::string(session) : fs::path_text(p1.filename());
        // session/message/ses_x/msg_y.json is legacy; message/ses_x/msg_y.json directly under the
        // root is current.
        if (named(p2, "message") && named(p3, "session")) {
            layout.legacy = true;
            layout.storage = p4;
        } else if (named(p2, "message")) {
            layout.storage = p3;
        } else {
            return std::nullopt;
        }
    } else if (id.starts_with("prt_")) {
        // Part folders are named after the message, not the session, so a part without "sessionID"
        // cannot be placed.
        if (session.empty()) return std::nullopt;
        layout.session = session;
        // part/msg_y/prt_z.json is current; session/part/ses_x/msg_y/prt_z.json is legacy, with
        // the root above "session".
        if (named(p2, "part")) {
            layout.storage = p3;
        } else if (named(p3, "part") && named(p4, "session")) {
            layout.legacy = true;
            layout.storage = p4.parent_path();
        } else {
            return std::nullopt;
        }
    } else {
        return std::nullopt;
    }
    return layout;
}

// The layout back from the path that stands for a session.
Layout from_source(const stdfs::path& source) {
    Layout layout;
    const stdfs::path p1 = source.parent_path();
    // A session file (session/<project>/ses_x.json or session/info/ses_x.json) puts the root two
    // levels above its folder in both layouts.
    if (source.extension() == ".json") {
        layout.session = fs::path_text(source.stem());
        layout.legacy = named(p1, "info");
        layout.storage = p1.parent_path().parent_path();
    } else {
        layout.session = fs::path_text(source.filename());
        layout.legacy = named(p1.parent_path(), "session");
        layout.storage = layout.legacy ? p1.parent_path().parent_path() : p1.parent_path();
    }
    return layout;
}

// At most `room` .json files of the folder, sorted by path, so ids that sort in creation order
// come out oldest first. The cap is applied while listing, before sorting. A missing folder gives
// none.
std::vector<stdfs::path> json_files(const stdfs::path& folder, std::size_t room) {
    std::vector<stdfs::path> out;
    std::error_code ec;
    for (stdfs::directory_iterator it(folder, ec), end; !ec && it != end && out.size() < room;
         it.increment(ec)) {
        if (it->path().extension() == ".json" && it->is_regular_file(ec)) out.push_back(it->path());
    }
    std::sort(out.begin(), out.end());
    return out;
}

// The "time.created" of a record, else its "time.start". When neither is an integer the result is
// 0, which sorts such records first.
std::int64_t created(const json::Value& record) {
    const json::Value* time = at(record, "time");
    const json::Value* value = at(time, "created");
    if (value == nullptr) value = at(time, "start");
    return value != nullptr && value->is_int() ? value->as_int() : 0;
}

class OpencodeStorageReader final : public FormatReader {
  public:
    std::string_view format() const override { return "opencode-storage"; }

    // Only the first record of the probed file is checked. It must carry the id prefix and the
    // keys of a session, a message or a part, and its path must fit one of the layouts.
    std::optional<stdfs::path> recognise(const ShapeProbe& probe) const override {
        if (probe.layout() != ShapeProbe::Layout::json_object || probe.records().empty())
            return std::nullopt;
        const ShapeProbe::Record& r = probe.records().front();
        const std::string_view id = r.text("id");
        const bool session = id.starts_with("ses_") && r.has("time") &&
                             (r.has("title") || r.has("projectID") || r.has("version"));
        const bool message = id.starts_with("msg_") && r.has("sessionID") && r.has("role");
        const bool part =
            id.starts_with("prt_") && r.has("messageID") && r.has("sessionID") && r.has("type");
        if (!session && !message && !part) return std::nullopt;
        const std::optional<Layout> layout = locate(probe.path(), id, r.text("sessionID"));
        if (!layout) return std::nullopt;
        // Whichever file was probed, the session is reported by its session file, or by its
        // message folder when there is none. This way all of a session's files map to one source.
        return layout->source();
    }

    // The session file first when it is the source, then each message followed by its parts. The
    // total is capped at MAX_SESSION_FILES, and each part listing gets only the room that is left.
    std::vector<stdfs::path> files(const stdfs::path& source) const override {
        const Layout layout = from_source(source);
        std::vector<stdfs::path> out;
        if (source.extension() == ".json") out.push_back(source);
        for (stdfs::path& message : json_files(layout.messages(), MAX_SESSION_FILES)) {
            const std::string id = fs::path_text(message.stem());
            out.push_back(std::move(message));
            // When a message fills the cap, its parts are left out.
            if (out.size() >= MAX_SESSION_FILES) break;
            for (stdfs::path& part : json_files(layout.parts(id), MAX_SESSION_FILES - out.size()))
                out.push_back(std::move(part));
        }
        return out;
    }

    ToolRef tool(const stdfs::path& source) const override {
        // A path component named exactly "kilo" marks Kilo's CLI, which keeps the same storage.
        for (const auto& part : source) {
            if (part == "kilo") return {"kilo-cli", "Kilo CLI"};
        }
        return {"opencode", "opencode"};
    }

    std::vector<Conversation> read(const Source& source, const DetectedTool& tool) const override {
        const Layout layout = from_source(source.path);
        ConversationBuilder out(tool, format());
        out.session_id(layout.session);
        std::string workspace;
        // Title, directory and times come only from a session file; a source that is a message
        // folder has none of them.
        if (source.path.extension() == ".json") {
            if (const auto session = read_json_file(source.path)) {
                const std::string_view title = text_at(*session, "title");
                // A placeholder "New session - …" name leaves the title unset.
                if (!opencode_placeholder_title(title)) out.title(title);
                workspace = text_at(*session, "directory");
                const json::Value* time = at(*session, "time");
                if (const json::Value* c = at(time, "created")) out.started_at(time_text(*c));
                if (const json::Value* u = at(time, "updated")) out.updated_at(time_text(*u));
            }
        }

        // The messages in the order they were made, each with its parts.
        std::vector<std::pair<json::Value, std::vector<json::Value>>> messages;
        // Counts the files read: each message costs one plus its parts, so one message with a full
        // part folder uses up the whole budget.
        std::size_t budget = MAX_SESSION_FILES;
        for (const stdfs::path& file : json_files(layout.messages(), budget)) {
            std::optional<json::Value> message = read_json_file(file);
            // Unreadable message files and records that are not objects are skipped and cost
            // nothing.
            if (!message || !message->is_object()) continue;
            std::vector<json::Value> parts;
            const std::string id = fs::path_text(file.stem());
            for (const stdfs::path& part_file : json_files(layout.parts(id), budget)) {
                if (auto part = read_json_file(part_file)) parts.push_back(std::move(*part));
            }
            budget -= std::min(budget, parts.size() + 1);
            messages.emplace_back(std::move(*message), std::move(parts));
            if (budget == 0) break;
        }
        // The files come sorted by id. The stable sort then orders by creation time and keeps id
        // order among equal times, including messages with no time (0).
        std::stable_sort(messages.begin(), messages.end(), [](const auto& a, const auto& b) {
            return created(a.first) < created(b.first);
        });

        std::string model;
        for (const auto& [message, parts] : messages) {
            const bool answer = text_at(message, "role") == "assistant";
            const std::string_view message_model = text_at(message, "modelID");
            // The conversation's model is the last one an answer named. Each part still gets its
            // own message's model, which may be empty.
            if (answer && !message_model.empty()) model = message_model;
            const std::int64_t made = created(message);
            // A time of 0, which created() gives when a message has none, leaves the message time
            // empty. Its parts then have only their own start times.
            const std::string message_time =
                made > 0 ? time_text(json::Value(made)) : std::string();
            // The first answer's "path.cwd" gives the workspace when the session file gave no
            // directory.
            if (answer && workspace.empty()) workspace = text_at(at(message, "path"), "cwd");
            for (const json::Value& part : parts)
                opencode_part(part, answer, message_model, message_time, out);
            opencode_error(message, message_time, out);
        }
        out.model(model);
        out.workspace(workspace);
        // Finished with the source path, the session id and the source's modification time.
        return listed(std::move(out).finish(source.path, layout.session, mtime_of(source.path)));
    }
};

}  // namespace

std::unique_ptr<FormatReader> make_opencode_storage_reader() {
    return std::make_unique<OpencodeStorageReader>();
}

}  // namespace qv::discovery::formats
