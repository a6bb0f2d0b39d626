#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "core/result.h"

namespace qv::fs {

// Reads a whole file, refusing one larger than `max_bytes` (by its reported
// size and by the bytes actually read, in case it grows meanwhile).
Result<std::string> read_file(const std::filesystem::path& path, std::size_t max_bytes);
// The same, followed by `padding` zero bytes that are not the file's: the
// file is the first size() - padding bytes. For parsers that read past the
// end of their input (json::Parser::PADDING), which then need no copy.
Result<std::string> read_file_padded(const std::filesystem::path& path, std::size_t max_bytes,
                                     std::size_t padding);

// Who may read a file the program writes (POSIX permissions; Windows files
// inherit their folder's access rules either way).
enum class FileAccess {
    // The program's own state: only the user.
    owner_only,
    // Outputs the user asked for: the system's usual permissions (umask).
    usual,
};

// Replaces `path` with `bytes` all at once: a temporary file in the same
// folder (see temporaries.h), flushed to disk, then renamed over the target,
// and the rename flushed too. On failure the previous file is untouched and
// no temporary file is left behind; temporaries that a killed run left
// beside the target are removed first. Throws
// std::filesystem::filesystem_error.
void write_file_atomic(const std::filesystem::path& path, std::string_view bytes,
                       FileAccess access = FileAccess::owner_only);

// Receives the bytes of a file piece by piece.
using ByteSink = std::function<void(std::string_view piece)>;

// The same for content too large to build in memory first: `produce` hands
// the file's bytes to the sink in pieces. If it throws, the target is left
// as it was and the exception passes on.
void write_file_atomic(const std::filesystem::path& path,
                       const std::function<void(const ByteSink&)>& produce,
                       FileAccess access = FileAccess::owner_only);

// Flushes the folder's entries (a rename into it) to disk, where the system
// can; never fails.
void sync_folder(const std::filesystem::path& folder);

// Asks the system to start writing `length` bytes of `file` from `offset`
// to disk, without waiting for them: the flush that ends a large file then
// waits for its last part only. Does nothing where there is no such request.
void start_writeback(std::FILE* file, std::uint64_t offset, std::uint64_t length) noexcept;

// A new, empty file only its owner can read and write, created exclusively
// under a random name in `folder` (".<stem>.<pid>-<random>.tmp", see temporaries.h). For libraries
// that write to a path of their own opening: give them this path, then
// `commit_over` the target, or let the object go and the file is removed.
class TempFile {
  public:
    TempFile(const std::filesystem::path& folder, std::string_view stem,
             FileAccess access = FileAccess::owner_only);
    ~TempFile();
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;

    const std::filesystem::path& path() const noexcept { return path_; }
    // Forces the file's content to disk and renames it over `target`
    // (replacing it). Afterwards the object owns nothing. Throws
    // std::filesystem::filesystem_error; the target is then untouched.
    void commit_over(const std::filesystem::path& target);

  private:
    std::filesystem::path path_;
    bool owned_ = true;
};

// Writes `bytes` to `path`, replacing its content (not atomic). Throws
// std::filesystem::filesystem_error.
void write_file(const std::filesystem::path& path, std::string_view bytes);

// The path as UTF-8 text, with the platform's separators.
std::string path_text(const std::filesystem::path& path);
// A path from UTF-8 text.
std::filesystem::path path_from_text(std::string_view text);

}  // namespace qv::fs
