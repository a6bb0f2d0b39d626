/*
 * Builds the ordered list of format readers and matches a file to the first reader that recognises
 * its probe. Also holds helpers that work on the Source this produces: its combined status for the
 * cache, the tool it is attributed to, a generic conversation for files no reader knows, and the
 * key a path is known by.
 */
#include "discovery/formats/registry.h"

#include <algorithm>
#include <system_error>

#include "core/fs/files.h"
#include "core/text/unicode.h"
#include "discovery/extraction/files.h"
#include "discovery/formats/readers.h"
#include "discovery/formats/shape_probe.h"

namespace qv::discovery::formats {

// By default a source is only the recognised path; readers whose source spans several files
// override this.
std::vector<std::filesystem::path> FormatReader::files(const std::filesystem::path& path) const {
    return {path};
}

// Order matters: recognise stops at the first reader that accepts a probe, so a later reader never
// sees a file an earlier one took.
FormatRegistry::FormatRegistry() {
    // The more particular shapes first: a few formats share the message form
    // of one API and are told apart by their other keys.
    readers_.push_back(make_claude_code_transcript_reader());
    readers_.push_back(make_claude_code_history_reader());
    readers_.push_back(make_codex_rollout_reader());
    readers_.push_back(make_codex_history_reader());
    readers_.push_back(make_gemini_cli_reader());
    readers_.push_back(make_copilot_cli_session_state_reader());
    readers_.push_back(make_copilot_cli_events_reader());
    readers_.push_back(make_cline_task_reader());
    readers_.push_back(make_cline_sdk_session_reader());
    readers_.push_back(make_continue_session_reader());
    readers_.push_back(make_opencode_storage_reader());
    readers_.push_back(make_openhands_events_reader());
    readers_.push_back(make_prompt_history_reader());
    readers_.push_back(make_antigravity_transcript_reader());
    readers_.push_back(make_goose_session_reader());
    readers_.push_back(make_zed_text_thread_reader());
    readers_.push_back(make_shell_gpt_chat_reader());
    readers_.push_back(make_pi_session_reader());
    readers_.push_back(make_jetbrains_ai_chat_reader());
    // Cursor and the three Aider readers come last, asked only once every other reader has
    // declined.
    readers_.push_back(make_cursor_transcript_reader());
    readers_.push_back(make_aider_chat_history_reader());
    readers_.push_back(make_aider_input_history_reader());
    readers_.push_back(make_aider_llm_history_reader());
}

FormatRegistry::~FormatRegistry() = default;

// A function-local static is built once on first call, and its initialisation is thread-safe.
const FormatRegistry& FormatRegistry::shipped() {
    static const FormatRegistry registry;
    return registry;
}

std::optional<Source> FormatRegistry::recognise(const std::filesystem::path& path) const {
    // No probe, from an unopenable or empty file or a failed read, means no reader is asked.
    const std::optional<ShapeProbe> probe = ShapeProbe::of_file(path);
    if (!probe) return std::nullopt;
    return recognise(*probe);
}

std::optional<Source> FormatRegistry::recognise(const ShapeProbe& probe) const {
    // The reader may return a path other than the probe's. files is computed from it before it is
    // moved into the source.
    for (const auto& reader : readers_) {
        std::optional<std::filesystem::path> path = reader->recognise(probe);
        if (!path) continue;
        Source source;
        source.reader = reader.get();
        source.files = reader->files(*path);
        source.path = std::move(*path);
        return source;
    }
    return std::nullopt;
}

std::optional<Conversation> generic_conversation(const std::filesystem::path& path,
                                                 const std::optional<ShapeProbe>& probe,
                                                 const DetectedTool& tool) {
    // When the probe already holds the whole file and its status, those bytes are reused.
    // Otherwise file_to_conversation is given only the path and tool.
    if (probe && probe->status()) {
        if (const std::optional<std::string_view> bytes = probe->whole_file())
            return detail::file_to_conversation(path, tool, *probe->status(), *bytes);
    }
    return detail::file_to_conversation(path, tool);
}

std::optional<FileStatus> source_status(const Source& source) {
    std::optional<FileStatus> combined;
    // Example: files with mtimes 10 and 20 and sizes 100 and 50 give mtime 20 and size 150.
    // Unreadable files are skipped, and the result is empty when none can be read.
    for (const std::filesystem::path& file : source.files) {
        const std::optional<FileStatus> status = file_status(file);
        if (!status) continue;
        if (!combined) {
            combined = status;
            continue;
        }
        combined->mtime_ns = std::max(combined->mtime_ns, status->mtime_ns);
        combined->size += status->size;
    }
    return combined;
}

DetectedTool attributed_tool(const Source& source) {
    // Only the id and name come from the reader's tool(); every other field of DetectedTool keeps
    // its default.
    const ToolRef ref = source.reader->tool(source.path);
    DetectedTool tool;
    tool.definition.id = std::string(ref.id);
    tool.definition.name = std::string(ref.name);
    return tool;
}

std::string path_key(const std::filesystem::path& path) {
    std::error_code ec;
    // If making the path absolute fails, the path as given is used. lexically_normal turns
    // "/a/b/../c" into "/a/c", and case folding makes "C:\Foo" and "c:\foo" one key.
    std::filesystem::path absolute = std::filesystem::absolute(path, ec);
    if (ec) absolute = path;
    return text::casefold(fs::path_text(absolute.lexically_normal()));
}

}  // namespace qv::discovery::formats
