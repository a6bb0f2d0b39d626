/*
 * Reads a file's modification time and size without opening it, and gives a path's absolute,
 * link-resolved text. On Windows std::filesystem supplies both values and the time is moved from
 * the file clock to system time; elsewhere one stat call supplies them. Both give nanoseconds
 * since the Unix epoch.
 */
#include "discovery/extraction/file_status.h"

#include <chrono>
#include <system_error>

#include "core/fs/files.h"

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace qv::discovery {

std::optional<FileStatus> file_status(const std::filesystem::path& path) {
#ifdef _WIN32
    std::error_code ec;
    const auto time = std::filesystem::last_write_time(path, ec);
    if (ec) return std::nullopt;
    const auto size = std::filesystem::file_size(path, ec);
    if (ec) return std::nullopt;
    const auto since_epoch = std::chrono::file_clock::to_sys(time).time_since_epoch();
    return FileStatus{std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch).count(),
                      static_cast<std::int64_t>(size)};
#else
    // One stat call: the cache asks for the status of every file it knows.
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return std::nullopt;
    return FileStatus{
        static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec,
        static_cast<std::int64_t>(info.st_size)};
#endif
}

std::string resolved_path_text(const std::filesystem::path& path) {
    std::error_code ec;
    const std::filesystem::path absolute = std::filesystem::absolute(path, ec);
    if (ec) return fs::path_text(path);
    const std::filesystem::path resolved = std::filesystem::weakly_canonical(absolute, ec);
    // When canonicalisation fails, the path as given is returned, not its absolute form.
    return fs::path_text(ec ? path : resolved);
}

}  // namespace qv::discovery
