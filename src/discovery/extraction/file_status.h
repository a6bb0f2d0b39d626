#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace qv::discovery {

// What the readers and the discovery cache need to know of a file without
// opening it.
struct FileStatus {
    std::int64_t mtime_ns = 0;  // modification time, nanoseconds since the Unix epoch
    std::int64_t size = 0;      // bytes

    friend bool operator==(const FileStatus&, const FileStatus&) = default;
};

// The status of the file `path` names (links followed); none when it cannot
// be read.
std::optional<FileStatus> file_status(const std::filesystem::path& path);

// The absolute path with links resolved, as UTF-8 text; the parts that do not
// exist are kept as given. When that fails (a link loop), the path as given.
std::string resolved_path_text(const std::filesystem::path& path);

}  // namespace qv::discovery
