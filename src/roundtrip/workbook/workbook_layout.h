#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <string_view>

// The sheets of the editable workbook and their columns: what the writer
// makes and the readers expect.
namespace qv::roundtrip {

// A fraction from 0 to 1 and a short label for the user.
using WorkbookProgress = std::function<void(double fraction, std::string_view label)>;

inline constexpr std::string_view SHEET_INSTRUCTIONS = "Instructions";
inline constexpr std::string_view SHEET_CONVERSATIONS = "Conversations";
inline constexpr std::string_view SHEET_MESSAGES = "Messages";
inline constexpr std::string_view SHEET_TOOLS = "Tools";
inline constexpr std::string_view SHEET_TRANSFERS = "Transfers";
inline constexpr std::string_view SHEET_METADATA = "Metadata";
inline constexpr std::string_view SHEET_LONGTEXT = "LongText";
inline constexpr std::string_view SHEET_BASELINE = "__Quenvarro";

// In workbook order; worksheet part sheet<n>.xml is the n-th.
inline constexpr std::array<std::string_view, 8> REQUIRED_SHEETS = {
    SHEET_INSTRUCTIONS, SHEET_CONVERSATIONS, SHEET_MESSAGES, SHEET_TOOLS,
    SHEET_TRANSFERS,    SHEET_METADATA,      SHEET_LONGTEXT, SHEET_BASELINE};

inline constexpr std::array<std::string_view, 3> INSTRUCTIONS_HEADERS = {"field", "value",
                                                                         "description"};

inline constexpr std::array<std::string_view, 14> CONVERSATION_HEADERS = {"record_uid",
                                                                          "_action",
                                                                          "order",
                                                                          "id",
                                                                          "title",
                                                                          "source_tool_id",
                                                                          "source_tool_name",
                                                                          "started_at",
                                                                          "updated_at",
                                                                          "workspace_path",
                                                                          "source_path",
                                                                          "model",
                                                                          "selected",
                                                                          "record_ref"};

inline constexpr std::array<std::string_view, 13> MESSAGE_HEADERS = {
    "record_uid", "_action",   "order", "id",        "conversation_id",  "index",     "content",
    "role",       "timestamp", "model", "tool_name", "conversation_uid", "record_ref"};

inline constexpr std::array<std::string_view, 26> TOOL_HEADERS = {"record_uid",
                                                                  "_action",
                                                                  "order",
                                                                  "id",
                                                                  "name",
                                                                  "kind",
                                                                  "vendor",
                                                                  "website",
                                                                  "executable_names_json",
                                                                  "command_names_json",
                                                                  "uninstall_patterns_json",
                                                                  "path_hints_json",
                                                                  "data_hints_json",
                                                                  "adapter",
                                                                  "launch_args_json",
                                                                  "supports_local_history",
                                                                  "notes",
                                                                  "installed",
                                                                  "executable_path",
                                                                  "version",
                                                                  "install_location",
                                                                  "detection_method",
                                                                  "status",
                                                                  "confidence",
                                                                  "selected",
                                                                  "record_ref"};

inline constexpr std::array<std::string_view, 13> TRANSFER_HEADERS = {
    "record_uid",  "_action",        "order",       "id",
    "created_at",  "source_tool",    "target_tool", "conversation_count",
    "output_path", "workspace_path", "status",      "notes",
    "record_ref"};

inline constexpr std::array<std::string_view, 6> METADATA_HEADERS = {
    "owner_type", "owner_uid", "json_pointer", "action", "value_json", "pointer_ref"};

inline constexpr std::array<std::string_view, 7> LONGTEXT_HEADERS = {
    "owner_type", "owner_uid", "field", "chunk_index", "chunk_count", "sha256", "text"};

inline constexpr std::array<std::string_view, 2> BASELINE_HEADERS = {"key", "value"};

inline constexpr std::string_view BASELINE_CHUNK_KEY = "baseline_json:";

}  // namespace qv::roundtrip
