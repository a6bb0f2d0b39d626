#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "core/result.h"

namespace qv::fs {

// A whole file's bytes, read-only, for as long as the object lives: mapped
// where the system allows (no copy; the pages are those of the system's
// file cache), read into memory elsewhere. For large files of the
// program's own that are read in one pass and partly kept (the discovery
// cache). Such a file must be replaced (write_file_atomic), never changed
// in place, while it is mapped.
class MappedFile {
  public:
    // Refuses a file larger than `max_bytes`, like read_file.
    static Result<std::shared_ptr<const MappedFile>> open(const std::filesystem::path& path,
                                                          std::size_t max_bytes);

    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;
    ~MappedFile();

    std::string_view bytes() const noexcept { return {data_, size_}; }

  private:
    MappedFile() = default;

    const char* data_ = nullptr;
    std::size_t size_ = 0;
    bool mapped_ = false;
    // The bytes where the file is not mapped.
    std::string copy_;
};

}  // namespace qv::fs
