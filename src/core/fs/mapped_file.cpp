/*
 * Opens a file for read-only access to all its bytes. On POSIX systems it prefers a private
 * read-only memory mapping; otherwise it holds a copy read through read_file. The returned object
 * owns either the mapping or the copy, and bytes() views whichever is set. The destructor unmaps
 * only what open mapped.
 */
#include "core/fs/mapped_file.h"

#include "core/fs/files.h"

#ifndef _WIN32
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace qv::fs {

Result<std::shared_ptr<const MappedFile>> MappedFile::open(const std::filesystem::path& path,
                                                           std::size_t max_bytes) {
    std::shared_ptr<MappedFile> file(new MappedFile());
#ifndef _WIN32
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return Failure{"cannot open the file"};
    struct stat info {};
    // Only regular files are mapped or read; a folder or device is refused here.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return Failure{"cannot read the file"};
    }
    if (static_cast<std::uint64_t>(info.st_size) > max_bytes) {
        ::close(fd);
        return Failure{"file is larger than the limit"};
    }
    const auto size = static_cast<std::size_t>(info.st_size);
    // An empty file is never mapped. It, a failed mapping and Windows all reach read_file below,
    // which applies max_bytes again.
    if (size > 0) {
        int flags = MAP_PRIVATE;
#ifdef MAP_POPULATE
        // Read in one pass anyway: the pages are mapped at once rather than
        // one fault each.
        flags |= MAP_POPULATE;
#endif
        // The descriptor is closed right after mapping, since the mapping keeps the file's pages
        // reachable by itself.
        void* data = ::mmap(nullptr, size, PROT_READ, flags, fd, 0);
        if (data != MAP_FAILED) {
            ::close(fd);
            file->data_ = static_cast<const char*>(data);
            file->size_ = size;
            file->mapped_ = true;
            return std::shared_ptr<const MappedFile>(std::move(file));
        }
    }
    ::close(fd);
#endif
    auto bytes = read_file(path, max_bytes);
    if (!bytes) return bytes.error();
    file->copy_ = std::move(bytes.value());
    file->data_ = file->copy_.data();
    file->size_ = file->copy_.size();
    return std::shared_ptr<const MappedFile>(std::move(file));
}

MappedFile::~MappedFile() {
#ifndef _WIN32
    if (mapped_) ::munmap(const_cast<char*>(data_), size_);
#endif
}

}  // namespace qv::fs
