/*
 * Reads whole files under a size cap and writes files so that a crash leaves either the old
 * content or the new. Atomic writes and TempFile follow one sequence: remove temporaries a killed
 * run left beside the target, create a temporary sibling exclusively, fill it, flush it to disk,
 * rename it over the target, and on POSIX flush the folder as well. System failures on the writing
 * side are thrown as filesystem_error with errno or the Windows error code; reads return a Failure
 * message instead.
 */
#include "core/fs/files.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <functional>
#include <system_error>

#include "core/fs/temporaries.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace qv::fs {

namespace stdfs = std::filesystem;

namespace {

// Reads errno only when it throws, so cleanup that runs first must restore errno, as discard and
// the close and rename failures below do.
[[noreturn]] void throw_errno(const char* what, const stdfs::path& path) {
    throw stdfs::filesystem_error(what, path, std::error_code(errno, std::generic_category()));
}

#ifdef _WIN32
[[noreturn]] void throw_last_error(const char* what, const stdfs::path& path) {
    throw stdfs::filesystem_error(
        what, path, std::error_code(static_cast<int>(GetLastError()), std::system_category()));
}
#endif

}  // namespace

Result<std::string> read_file_padded(const stdfs::path& path, std::size_t max_bytes,
                                     std::size_t padding) {
    std::error_code ec;
    const auto size = stdfs::file_size(path, ec);
    if (ec) return Failure{ec.message()};
    if (size > max_bytes) return Failure{"file is larger than the limit"};
    std::ifstream in(path, std::ios::binary);
    if (!in) return Failure{"cannot open the file"};
    std::string bytes;
    // resize zero-fills, so the padding is zeros without another pass: a 10-byte file with padding
    // 4 becomes 14 bytes, the last 4 zero.
    bytes.resize(static_cast<std::size_t>(size) + padding);
    in.read(bytes.data(), static_cast<std::streamsize>(size));
    const auto got = static_cast<std::size_t>(in.gcount());
    if (in.bad()) return Failure{"cannot read the file"};
    // A file that grew since its size was taken is refused rather than cut.
    if (in.peek() != std::char_traits<char>::eof()) return Failure{"file is larger than the limit"};
    if (got < size) {
        // It shrank: the padding follows what was read.
        bytes.erase(got, static_cast<std::size_t>(size) - got);
    }
    return bytes;
}

Result<std::string> read_file(const stdfs::path& path, std::size_t max_bytes) {
    return read_file_padded(path, max_bytes, 0);
}

void write_file(const stdfs::path& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) throw_errno("cannot open for writing", path);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Flushing before the check makes a failed write of buffered bytes show in the stream state.
    out.flush();
    if (!out) throw_errno("cannot write", path);
}

void write_file_atomic(const stdfs::path& path, std::string_view bytes, FileAccess access) {
    write_file_atomic(
        path, [bytes](const ByteSink& sink) { sink(bytes); }, access);
}

void write_file_atomic(const stdfs::path& path, const std::function<void(const ByteSink&)>& produce,
                       [[maybe_unused]] FileAccess access) {
    // Leftovers go first so they do not pile up; the new name is then created exclusively, so an
    // existing file is never reused.
    remove_stale_temporaries(path);
    const stdfs::path temp = temporary_sibling(path);
#ifdef _WIN32
    HANDLE file = CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) throw_last_error("cannot create a temporary file", temp);
    bool open = true;
    // open is cleared before CloseHandle below, so discard never closes the handle a second time,
    // even when that close fails.
    auto discard = [&] {
        if (open) CloseHandle(file);
        open = false;
        std::error_code ignored;
        stdfs::remove(temp, ignored);
    };
    try {
        produce([&](std::string_view piece) {
            while (!piece.empty()) {
                // WriteFile takes a DWORD count, so each call writes at most 1 GiB (1u << 30); a
                // short write leaves the rest for the next round.
                const DWORD chunk =
                    static_cast<DWORD>(std::min<std::size_t>(piece.size(), 1u << 30));
                DWORD written = 0;
                if (!WriteFile(file, piece.data(), chunk, &written, nullptr))
                    throw_last_error("cannot write", temp);
                piece.remove_prefix(written);
            }
        });
        if (!FlushFileBuffers(file)) throw_last_error("cannot flush to disk", temp);
        open = false;
        if (!CloseHandle(file)) throw_last_error("cannot close", temp);
    } catch (...) {
        discard();
        throw;
    }
    // MOVEFILE_WRITE_THROUGH returns only once the move is on disk, which does the work of the
    // folder flush on POSIX.
    if (!MoveFileExW(temp.c_str(), path.c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        // Read before discard, whose calls may overwrite it.
        const DWORD error = GetLastError();
        discard();
        throw stdfs::filesystem_error(
            "cannot replace", path,
            std::error_code(static_cast<int>(error), std::system_category()));
    }
#else
    // The system's umask applies to the usual permissions.
    const mode_t mode = access == FileAccess::owner_only ? 0600 : 0666;
    // O_EXCL refuses a name that exists; O_CLOEXEC keeps the descriptor out of child programs.
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0) throw_errno("cannot create a temporary file", temp);
    // discard keeps errno across close and unlink so the reported error is the one that failed;
    // discarded stops the catch from closing the descriptor again after fail() threw from inside
    // the sink.
    bool discarded = false;
    auto discard = [&] {
        const int saved = errno;
        ::close(fd);
        ::unlink(temp.c_str());
        errno = saved;
        discarded = true;
    };
    auto fail = [&](const char* what) {
        discard();
        throw_errno(what, temp);
    };
    try {
        produce([&](std::string_view piece) {
            std::size_t written = 0;
            while (written < piece.size()) {
                const ssize_t n = ::write(fd, piece.data() + written, piece.size() - written);
                if (n < 0) {
                    // A signal before any byte was written: try again; short writes advance
                    // written instead.
                    if (errno == EINTR) continue;
                    fail("cannot write");
                }
                written += static_cast<std::size_t>(n);
            }
        });
    } catch (...) {
        if (!discarded) discard();
        throw;
    }
    // Outside the try: fail discards the temporary itself before throwing.
    if (::fsync(fd) != 0) fail("cannot flush to disk");
    // A failed close may report a delayed write error; the temporary is unlinked and errno kept
    // for the message.
    if (::close(fd) != 0) {
        const int saved = errno;
        ::unlink(temp.c_str());
        errno = saved;
        throw_errno("cannot close", temp);
    }
    if (::rename(temp.c_str(), path.c_str()) != 0) {
        const int saved = errno;
        ::unlink(temp.c_str());
        errno = saved;
        throw_errno("cannot replace", path);
    }
    // A bare file name has no parent; its folder is the current one.
    sync_folder(path.has_parent_path() ? path.parent_path() : stdfs::path("."));
#endif
}

void sync_folder([[maybe_unused]] const stdfs::path& folder) {
#ifndef _WIN32
    // Makes a rename in the folder last. Some file systems cannot sync a
    // folder; the file's data is safe either way.
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // Folders that cannot be opened, and fsync failures, are passed over without a report.
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
#endif
}

void start_writeback([[maybe_unused]] std::FILE* file, [[maybe_unused]] std::uint64_t offset,
                     [[maybe_unused]] std::uint64_t length) noexcept {
#ifdef __linux__
    // A request only: a failure leaves the pages to the final flush.
    ::sync_file_range(::fileno(file), static_cast<off_t>(offset), static_cast<off_t>(length),
                      SYNC_FILE_RANGE_WRITE);
#endif
}

TempFile::TempFile(const stdfs::path& folder, std::string_view stem,
                   [[maybe_unused]] FileAccess access) {
    // Named as every temporary of ours, so that what a killed run left is
    // found and removed by the next writer.
    const stdfs::path target = folder / path_from_text(stem);
    remove_stale_temporaries(target);
    path_ = temporary_sibling(target);
#ifdef _WIN32
    // The file is closed at once: it only holds the name until the library opens it again by path.
    const int fd =
        ::_wopen(path_.c_str(), _O_CREAT | _O_EXCL | _O_WRONLY | _O_BINARY, _S_IREAD | _S_IWRITE);
    if (fd < 0) throw_errno("cannot create a temporary file", path_);
    ::_close(fd);
#else
    const mode_t mode = access == FileAccess::usual ? 0666 : 0600;
    const int fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0) throw_errno("cannot create a temporary file", path_);
    ::close(fd);
#endif
}

TempFile::~TempFile() {
    // commit_over clears owned_ after the rename, so a committed file, now the target, is left
    // alone; removal errors are ignored.
    if (!owned_) return;
    std::error_code ignored;
    stdfs::remove(path_, ignored);
}

void TempFile::commit_over(const stdfs::path& target) {
#ifdef _WIN32
    {
        // Reopened for writing because FlushFileBuffers needs a handle with write access.
        const HANDLE h = CreateFileW(path_.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                     FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h == INVALID_HANDLE_VALUE) {
            throw stdfs::filesystem_error(
                "cannot open", path_,
                std::error_code(static_cast<int>(GetLastError()), std::system_category()));
        }
        const BOOL flushed = FlushFileBuffers(h);
        // Taken before CloseHandle can change it.
        const DWORD error = GetLastError();
        CloseHandle(h);
        if (!flushed) {
            throw stdfs::filesystem_error(
                "cannot flush to disk", path_,
                std::error_code(static_cast<int>(error), std::system_category()));
        }
    }
    if (!MoveFileExW(path_.c_str(), target.c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        throw stdfs::filesystem_error(
            "cannot replace", target,
            std::error_code(static_cast<int>(GetLastError()), std::system_category()));
    }
#else
    const int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw_errno("cannot open", path_);
    if (::fsync(fd) != 0) {
        const int saved = errno;
        ::close(fd);
        errno = saved;
        throw_errno("cannot flush to disk", path_);
    }
    ::close(fd);
    // A failed rename leaves owned_ set, so the destructor removes the temporary.
    if (::rename(path_.c_str(), target.c_str()) != 0) throw_errno("cannot replace", target);
    sync_folder(target.has_parent_path() ? target.parent_path() : stdfs::path("."));
#endif
    owned_ = false;
}

std::string path_text(const stdfs::path& path) {
    const std::u8string u8 = path.u8string();
    return {reinterpret_cast<const char*>(u8.data()), u8.size()};
}

stdfs::path path_from_text(std::string_view text) {
    // Going through char8_t makes the path read the bytes as UTF-8 rather than the system's narrow
    // encoding.
    return stdfs::path(std::u8string(reinterpret_cast<const char8_t*>(text.data()), text.size()));
}

}  // namespace qv::fs
