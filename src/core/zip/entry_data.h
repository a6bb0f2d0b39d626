#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Entry data for the ZIP writer (zip_writer.h): compressed once, added to
// any number of archives.
namespace qv::zip {

enum class Method : std::uint16_t { stored = 0, deflated = 8 };

// The Deflate level of every archive the program writes.
inline constexpr int DEFAULT_LEVEL = 7;

// One entry's bytes as the archive stores them, with what its headers need.
struct EntryData {
    Method method = Method::stored;
    std::uint32_t crc32 = 0;
    // Bytes before compression.
    std::uint64_t size = 0;
    // Bytes as stored: raw Deflate data, or `size` bytes as they are.
    std::string bytes;
};

// Compresses `data` with raw Deflate at `level` (0 to 9), or keeps it as it
// is for Method::stored. Data of several MiB is cut into blocks that are
// compressed on several threads (each primed with the 32 KiB before it) and
// joined into one Deflate stream; the blocks depend on the data only, so the
// bytes are the same for any number of threads. Throws ValueError for a
// level out of range.
EntryData make_entry_data(std::string_view data, Method method = Method::deflated,
                          int level = DEFAULT_LEVEL);

}  // namespace qv::zip
