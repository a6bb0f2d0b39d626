#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/value.h"
#include "core/models/conversation.h"
#include "core/models/detected_tool.h"
#include "discovery/extraction/file_status.h"

namespace qv::discovery {

// History files larger than this (96 MiB) are never read.
inline constexpr std::int64_t MAX_FILE_BYTES = 100'663'296;

// The program's older JSON export, which is read back as the conversations
// it holds rather than as one chat.
inline constexpr std::string_view LEGACY_EXPORT_SCHEMA = "quenvarro.export.v1";

// A file's suffix with its dot, case-folded (".JSONL" → ".jsonl"); empty
// for a name without one.
std::string folded_suffix(const std::filesystem::path& path);

namespace detail {

// `_read_text`: the file's bytes decoded forgivingly (qv::text::decode_bytes:
// UTF-8 with or without a byte-order mark, UTF-16, Windows-1254,
// Windows-1252, then UTF-8 with replacements). None when the file cannot be
// read or is larger than MAX_FILE_BYTES.
std::optional<std::string> read_text(const std::filesystem::path& path);

// `_file_to_conversation`: one history file of `tool` read as one
// conversation, by its suffix: ".jsonl"/".ndjson" as a JSON Lines log, ".json"
// as a document searched for its messages, ".md"/".txt" of 20 characters or
// more as one user message. None for an empty, oversized, unreadable or
// unparsable file, one without messages, another suffix, and the legacy
// export. Never throws for a bad file.
std::optional<Conversation> file_to_conversation(const std::filesystem::path& path,
                                                 const DetectedTool& tool);

// The same for a file whose bytes were read already: `bytes` (every byte of
// it) and `status` as they were read. The file is not opened again.
std::optional<Conversation> file_to_conversation(const std::filesystem::path& path,
                                                 const DetectedTool& tool,
                                                 const FileStatus& status,
                                                 std::string_view bytes);

// `_conversations_from_legacy_export`: the conversations of a decoded legacy
// export, exactly as stored. Throws ValueError when `data` is no such export
// or its "conversations" is no list, and the record errors for a bad element.
std::vector<Conversation> conversations_from_legacy_export(const json::Value& data);

// `_legacy_export_from_json_file`: none when the file is no legacy export (not
// ".json", empty, too large, unreadable, no JSON, another schema); otherwise
// its conversations, or none of them (an empty list) when they cannot be
// built.
std::optional<std::vector<Conversation>> legacy_export_from_json_file(
    const std::filesystem::path& path);

}  // namespace detail

}  // namespace qv::discovery
