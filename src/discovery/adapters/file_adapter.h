#pragma once

#include <array>
#include <span>
#include <string_view>
#include <vector>

#include "discovery/adapters/base_adapter.h"

namespace qv::discovery {

// Reads the history files below a tool's data hints: explicit files first,
// then the newest files of the walked folders (see detail::iter_files), at
// most MAX_SOURCES_READ sources (see SourceReading). SQLite stores go to the
// generic SQLite reader and are never cached; files of a concrete format go
// to its reader, every other file is read as one conversation by the
// generic rules, both through the cache when one is given. Duplicates are
// dropped, the first copy staying.
class FileAdapter : public BaseAdapter {
  public:
    std::vector<Conversation> discover(const DetectedTool& tool, const DiscoveryOptions& options,
                                       DiscoveryCache* cache) const override;

    // `TRANSCRIPT_SUFFIXES`: the suffixes this adapter reads; empty for all
    // text and SQLite suffixes. A "state.vscdb" is read whatever they are.
    virtual std::span<const std::string_view> transcript_suffixes() const { return {}; }
    // `PRUNE_SESSION_WORKDIRS`: whether folders named like a transcript
    // beside them are left out of the walk.
    virtual bool prune_session_workdirs() const { return false; }
};

// The suffixes of the agents' transcripts (JSON and JSON Lines).
inline constexpr std::array<std::string_view, 3> TRANSCRIPT_SUFFIXES{".json", ".jsonl", ".ndjson"};

// Agents that keep a session's working files in a folder beside its
// transcript: only transcripts are read, and those folders are left out.
class ClaudeAdapter : public FileAdapter {
  public:
    std::span<const std::string_view> transcript_suffixes() const override;
    bool prune_session_workdirs() const override;
};

class CodexAdapter : public FileAdapter {
  public:
    std::span<const std::string_view> transcript_suffixes() const override;
    bool prune_session_workdirs() const override;
};

class GitHubCopilotAdapter : public FileAdapter {
  public:
    std::span<const std::string_view> transcript_suffixes() const override;
    bool prune_session_workdirs() const override;
};

// The JetBrains IDEs' plugins: their chats are in the IDE's workspace XML
// files, read besides every text and SQLite history.
class JetBrainsAdapter : public FileAdapter {
  public:
    std::span<const std::string_view> transcript_suffixes() const override;
};

// Editors of the VS Code family: their folders hold all kinds of history
// files, read exactly as the general adapter reads them.
class VSCodeFamilyAdapter : public FileAdapter {};

}  // namespace qv::discovery
