// The history readers on any bytes: the file is laid down under one of the
// names the concrete formats (or the generic JSON, JSON Lines, text and
// SQLite rules) go by, then read the way discovery reads a source. A reader
// never throws for a damaged file, so any exception that escapes is a
// finding.
#include <unistd.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "core/models/conversation.h"
#include "core/models/detected_tool.h"
#include "discovery/adapters/base_adapter.h"
#include "discovery/adapters/source_reading.h"

namespace {

namespace stdfs = std::filesystem;

// Where each input is laid down: the first byte picks one.
constexpr std::array<std::string_view, 18> NAMES = {
    "h/session.jsonl",
    "h/session.json",
    "h/.aider.chat.history.md",
    "h/.aider.input.history",
    "h/.aider.llm.history",
    "h/history.jsonl",
    "sessions/2025/01/01/rollout-2025-01-01T00-00-00-5a1b2c3d.jsonl",
    "brain/5a1b2c3d/.system_generated/logs/transcript_full.jsonl",
    "projects/p/agent-transcripts/0f3e2d1c/0f3e2d1c.jsonl",
    "tasks/1767000000000/api_conversation_history.json",
    "h/notes.md",
    "h/prompts.txt",
    "h/state.vscdb",
    "h/store.sqlite",
    // ShellGPT names its chats by their id alone.
    "chat_cache/0f3e2d1c5a6b",
    // VS Code's global store gives an extension's chats only to that
    // extension's tool: the folder names the tool reading it.
    "cody/state.vscdb",
    "twinny/state.vscdb",
    // An IDE's workspace file, read for the AI Assistant's chats only.
    "p/.idea/workspace.xml",
};

const stdfs::path& scratch() {
    static const stdfs::path root = [] {
        std::string pattern = (stdfs::temp_directory_path() / "qv-fuzz-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) std::abort();
        return stdfs::path(pattern);
    }();
    return root;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const stdfs::path root = scratch();
    const stdfs::path file = root / NAMES[data[0] % NAMES.size()];
    stdfs::create_directories(file.parent_path());
    {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data + 1), static_cast<std::streamsize>(size - 1));
    }

    qv::DetectedTool tool;
    const std::string folder = file.parent_path().filename().string();
    tool.definition.id = folder == "cody" || folder == "twinny" ? folder
                         : file.extension() == ".xml"           ? "jetbrains-ai-assistant"
                                                                : "fuzz-tool";
    tool.definition.name = "Fuzz tool";
    tool.definition.adapter = "vscode-family";
    tool.definition.data_hints = {root.string()};
    qv::discovery::DiscoveryOptions options;
    qv::discovery::SourceReading reading(tool, options, nullptr);
    reading.read(file, 1000);
    const std::vector<qv::Conversation> conversations = reading.finish();

    std::error_code ignored;
    stdfs::remove(file, ignored);
    return 0;
}
