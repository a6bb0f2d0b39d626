#pragma once

#include <filesystem>
#include <string_view>
#include <vector>

namespace qv::fs {

// A folder written whole beside its final place and then renamed into place,
// so that the final folder is never seen half-written: until commit() it
// lives under a temporary name (see temporaries.h), and if commit() is never
// reached it is removed with everything in it.
//
// Files are written without a flush each; commit() brings them all to disk
// at once (one file-system sync on Linux, a flush per file elsewhere) before
// the rename.
class StagedFolder {
  public:
    // Creates the temporary folder beside `target`, after removing what
    // killed runs left there. Throws std::filesystem::filesystem_error.
    explicit StagedFolder(std::filesystem::path target);
    ~StagedFolder();
    StagedFolder(const StagedFolder&) = delete;
    StagedFolder& operator=(const StagedFolder&) = delete;

    const std::filesystem::path& target() const noexcept { return target_; }
    // Where the folder is until it is committed.
    const std::filesystem::path& staging() const noexcept { return staging_; }

    // Writes a file at `relative` below the folder, creating the folders on
    // the way. `relative` must stay below the folder: an absolute path, a
    // drive, "." or ".." throws ValueError "Güvensiz çıktı yolu engellendi."
    void write_file(const std::filesystem::path& relative, std::string_view bytes);
    // The same with a copy of an existing file.
    void copy_file(const std::filesystem::path& from, const std::filesystem::path& relative);

    // Flushes everything to disk and renames the folder to the target, which
    // must not exist yet (an existing one is never replaced: the error is
    // the file system's "already exists").
    void commit();

  private:
    std::filesystem::path place(const std::filesystem::path& relative);

    std::filesystem::path target_;
    std::filesystem::path staging_;
    std::vector<std::filesystem::path> files_;
    std::vector<std::filesystem::path> folders_;
    bool committed_ = false;
};

}  // namespace qv::fs
