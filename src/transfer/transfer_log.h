#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/models/transfer_record.h"

// The persistent transfer history: one JSON line per transfer target,
// appended by the transfer service and read once when the window starts.
namespace qv {

inline constexpr std::string_view TRANSFER_LOG_NAME = "transfers.jsonl";
inline constexpr std::size_t TRANSFER_LOG_LIMIT = 500;
// Only the end of the log is read: the newest TRANSFER_LOG_LIMIT lines fit
// many times over, and a log that grew for years costs no more to open.
inline constexpr std::size_t MAX_TRANSFER_LOG_TAIL_BYTES = 16 * 1024 * 1024;

// "transfers.jsonl" in the state folder.
std::filesystem::path transfer_log_path();

// The newest `limit` records, newest first. Never fails: a missing,
// unreadable or non-UTF-8 log gives an empty history, and a line that is no
// JSON object, has a member that is no record field or lacks a field without
// a default is skipped.
std::vector<TransferRecord> load_transfer_log(std::size_t limit = TRANSFER_LOG_LIMIT);
std::vector<TransferRecord> load_transfer_log(const std::filesystem::path& path,
                                              std::size_t limit = TRANSFER_LOG_LIMIT);

// A record's log line: its dictionary form on one line (", " and ": ",
// non-ASCII as itself) and the platform's line ending.
std::string transfer_log_line(const TransferRecord& record);

namespace detail {

// Appends one record, creating the state folder and the file as needed. The
// file is replaced at once (see fs::write_file_atomic), so it always holds
// either the records before or those and the new one. Throws
// std::filesystem::filesystem_error; the transfer ends with it.
void append_log(const TransferRecord& record);
void append_log(const std::filesystem::path& path, const TransferRecord& record);

}  // namespace detail

}  // namespace qv
