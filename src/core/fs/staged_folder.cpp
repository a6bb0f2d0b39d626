/*
 * Builds a folder under a temporary name beside its target and moves it into place only after its
 * contents are on disk. The constructor clears stale temporaries and creates the staging folder.
 * write_file and copy_file go through place, which refuses paths that leave the folder and creates
 * parent folders. files_ and folders_ record what commit must flush, and commit marks the object
 * so the destructor stops deleting the staging tree.
 */
#include "core/fs/staged_folder.h"

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "core/errors.h"
#include "core/fs/files.h"
#include "core/fs/temporaries.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace qv::fs {

namespace stdfs = std::filesystem;

namespace {

[[noreturn]] void throw_error(const char* what, const stdfs::path& path, int error) {
    // Callers pass errno values, hence the generic category.
    throw stdfs::filesystem_error(what, path, std::error_code(error, std::generic_category()));
}

// Whether every step of `relative` names something inside the folder.
bool stays_below(const stdfs::path& relative) {
    if (relative.empty() || relative.has_root_name() || relative.has_root_directory()) return false;
    for (const stdfs::path& step : relative) {
        // An empty step comes from a trailing separator, as in "a/", so a path naming a folder is
        // refused too.
        if (step.empty() || step == "." || step == "..") return false;
    }
    return true;
}

#ifdef _WIN32
void flush_file(const stdfs::path& path) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    // FlushFileBuffers needs a handle opened for writing. The error is read before CloseHandle so
    // the close cannot replace it.
    const bool ok = file != INVALID_HANDLE_VALUE && FlushFileBuffers(file);
    const DWORD error = ok ? 0 : GetLastError();
    if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
    if (!ok) {
        throw stdfs::filesystem_error(
            "cannot flush to disk", path,
            std::error_code(static_cast<int>(error), std::system_category()));
    }
}
#elif !defined(__linux__)
void flush_path(const stdfs::path& path, int flags) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | flags);
    if (fd < 0) throw_error("cannot open to flush", path, errno);
    const bool ok = ::fsync(fd) == 0;
    const int error = errno;
    ::close(fd);
    if (!ok) throw_error("cannot flush to disk", path, error);
}
#endif

}  // namespace

StagedFolder::StagedFolder(stdfs::path target) : target_(std::move(target)) {
    remove_stale_temporaries(target_);
    stdfs::path staging = temporary_sibling(target_);
    // create_directory returns false when the name already exists, which is reported as EEXIST.
    if (!stdfs::create_directory(staging))
        throw_error("cannot create a temporary folder", staging, EEXIST);
    staging_ = std::move(staging);
    // The staging root is recorded so that, where folders are flushed one by one, its own entries
    // reach the disk.
    folders_.push_back(staging_);
}

StagedFolder::~StagedFolder() {
    if (committed_ || staging_.empty()) return;
    std::error_code ignored;
    stdfs::remove_all(staging_, ignored);
}

stdfs::path StagedFolder::place(const stdfs::path& relative) {
    if (!stays_below(relative)) throw ValueError("Güvensiz çıktı yolu engellendi.");
    stdfs::path full = staging_ / relative;
    stdfs::path folder = staging_;
    // Every step but the last one, the file name, is a folder: "a/b/c.txt" creates staging/a and
    // staging/a/b, each at most once. stays_below has already refused an empty path, for which
    // std::next(begin) would pass the end.
    for (auto step = relative.begin(); std::next(step) != relative.end(); ++step) {
        folder /= *step;
        if (std::find(folders_.begin(), folders_.end(), folder) != folders_.end()) continue;
        stdfs::create_directory(folder);
        folders_.push_back(folder);
    }
    return full;
}

void StagedFolder::write_file(const stdfs::path& relative, std::string_view bytes) {
    stdfs::path full = place(relative);
    fs::write_file(full, bytes);
    files_.push_back(std::move(full));
}

void StagedFolder::copy_file(const stdfs::path& from, const stdfs::path& relative) {
    stdfs::path full = place(relative);
    // With default options copy_file throws when the destination already exists.
    stdfs::copy_file(from, full);
    files_.push_back(std::move(full));
}

void StagedFolder::commit() {
#if defined(_WIN32)
    for (const stdfs::path& file : files_) flush_file(file);
#elif defined(__linux__)
    // One sync of the file system costs far less than one per file, and
    // what it flushes besides ours would reach the disk soon anyway.
    const int fd = ::open(staging_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) throw_error("cannot open to flush", staging_, errno);
    const bool ok = ::syncfs(fd) == 0;
    const int error = errno;
    ::close(fd);
    if (!ok) throw_error("cannot flush to disk", staging_, error);
#else
    for (const stdfs::path& file : files_) flush_path(file, 0);
    // Folders are flushed after their files, so the entries naming those files are durable too.
    for (const stdfs::path& folder : folders_) flush_path(folder, O_DIRECTORY);
#endif
    // A rename would replace an empty folder of that name silently.
    std::error_code ec;
    // symlink_status detects even a dangling link at the target.
    if (stdfs::exists(stdfs::symlink_status(target_, ec)))
        throw_error("cannot rename into place", target_, EEXIST);
    stdfs::rename(staging_, target_);
    // Set before the parent sync, so a throw there does not make the destructor act on the staging
    // path already renamed away.
    committed_ = true;
    sync_folder(target_.has_parent_path() ? target_.parent_path() : stdfs::path("."));
}

}  // namespace qv::fs
