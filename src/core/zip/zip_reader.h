#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/result.h"

// The program's one reader of raw ZIP bytes. It trusts nothing in the
// archive: every offset and size is checked against the bytes before use, the
// central directory is cross-checked against the local headers, and entries
// are inflated in bounded steps with running size, ratio and CRC-32 checks.
// What it accepts beyond the structure is a policy of the caller's.
namespace qv::zip {

// Why an archive or an entry was refused. Callers map these to their own
// coded errors; `describe` gives a plain English sentence for each.
enum class ZipFault : std::uint8_t {
    // The archive as a whole.
    end_record_missing,        // no end-of-central-directory record ends the bytes
    multi_disk,                // split over several disks
    too_many_entries,          // more central records than the limit
    central_directory_bounds,  // the directory does not end where the end record begins
    trailing_central_records,  // bytes left in the directory after the announced records
    // One central record.
    central_header_truncated,
    central_header_signature,
    central_fields_truncated,
    name_encoding,  // the name is not valid in its declared encoding
    name_too_long,  // longer than the limit
    extra_field_truncated,
    extra_field_malformed,
    extra_field_unsupported,  // ZIP64 or Info-ZIP Unicode path blocks
    encrypted,
    data_descriptor,
    unsupported_flags,
    unsupported_method,  // not stored or Deflate, or a newer version needed
    zip64_member,        // a size or offset that defers to ZIP64 fields
    entry_too_large,     // declared uncompressed size over the limit
    total_too_large,     // declared sizes together over the limit
    ratio_exceeded,      // declared sizes over the compression-ratio limit
    // One local header.
    local_header_outside,
    local_header_signature,
    local_fields_truncated,
    local_name_encoding,
    local_encrypted,
    local_header_mismatch,  // local and central headers disagree
    data_out_of_bounds,     // the data runs into the central directory
    // The layout of the data area.
    overlapping_entries,
    unreferenced_data,  // a gap, or bytes before the first entry
    trailing_unreferenced_data,
    // Inflating one entry.
    trailing_compressed_data,  // bytes after the Deflate end marker
    no_progress,
    invalid_deflate,
    truncated_deflate,
    actual_entry_too_large,
    actual_total_too_large,
    actual_ratio_exceeded,
    expanded_beyond_declared,
    size_mismatch,
    crc_mismatch,
};

const char* describe(ZipFault fault) noexcept;

struct ZipFailure {
    ZipFault fault;
    std::string member;                                 // the entry's decoded name when one applies
    std::size_t offset = static_cast<std::size_t>(-1);  // where in the bytes, when known
};

template <class T>
using ZipResult = Result<T, ZipFailure>;

struct Limits {
    std::size_t max_entries = 4096;
    std::size_t max_name_bytes = 1024;
    std::uint64_t max_entry_bytes = 64ull << 20;   // uncompressed, one entry
    std::uint64_t max_total_bytes = 250ull << 20;  // uncompressed, all entries read
    std::uint32_t max_ratio = 0;                   // uncompressed / compressed; 0 = none
    // An entry may expand beyond the ratio up to this many bytes: below it
    // the ratio protects no memory the other limits leave open.
    std::uint64_t ratio_free_bytes = 0;
};

// How the data area may be laid out.
enum class Layout : std::uint8_t {
    // Entries may have gaps between them (data descriptors, padding), but no
    // two spans of local header and data may overlap.
    non_overlapping,
    // Entries back to back from the first byte up to the central directory.
    contiguous,
};

// What the reader accepts beyond a well-formed archive. Two forms are
// common: `strict` is the one narrow form the program's own writer
// produces; `tolerant` is what spreadsheet programs and other writers
// produce (data descriptors, local headers that leave CRC and sizes to the
// descriptor, or that differ in version or extra fields).
struct Policy {
    Limits limits;
    bool allow_data_descriptors = false;
    // Refuse entries flagged as encrypted (traditional, strong or a masked
    // directory). Off for callers that refuse them themselves, in their own
    // order of checks.
    bool refuse_encrypted = true;
    // Only the UTF-8 name flag and Deflate's option bits may be set.
    bool only_known_flags = true;
    // Walk extra fields block by block: refuse truncated or repeated blocks
    // and ZIP64 or alternate-path blocks.
    bool strict_extra_fields = true;
    // Highest "version needed to extract" accepted (20 is Deflate).
    std::uint16_t max_version_needed = 20;
    // Local header fields (name, version, flags, method, time, date, CRC,
    // sizes) equal to the central record's. When off, the name and method
    // must still agree, and CRC and sizes must agree unless the entry uses a
    // data descriptor (where the local header may hold zeros).
    bool exact_local_headers = true;
    Layout layout = Layout::contiguous;

    static Policy strict(const Limits& limits);
    static Policy tolerant(const Limits& limits);
};

// One central-directory record, checked against its local header.
struct Entry {
    std::string name;      // decoded: UTF-8 when flag bit 11 is set, else code page 437
    std::string raw_name;  // the name's bytes as stored
    std::uint16_t version_made_by = 0;
    std::uint16_t version_needed = 0;
    std::uint16_t flags = 0;
    std::uint16_t method = 0;
    std::uint16_t modified_time = 0;
    std::uint16_t modified_date = 0;
    std::uint32_t crc32 = 0;
    std::uint64_t compressed_size = 0;
    std::uint64_t uncompressed_size = 0;
    std::uint32_t external_attr = 0;
    std::uint64_t local_offset = 0;
    std::uint64_t data_start = 0;  // the member's data, after its local header
    std::uint64_t data_end = 0;

    std::uint8_t made_by_system() const noexcept {
        return static_cast<std::uint8_t>(version_made_by >> 8);
    }
    bool encrypted() const noexcept { return (flags & 0x2041u) != 0; }
    // A directory (MS-DOS attribute), or for Unix hosts anything whose mode
    // says it is not a regular file (links, devices, pipes, sockets).
    bool special() const noexcept;
};

// The caller's own rules, run at their place in the reader's order of
// checks; each may throw, and the exception passes through `open`.
struct Checks {
    // Each central record, in directory order, once the reader's structural
    // checks of that record have passed and before the size limits apply to
    // it (names, duplicates, special files).
    std::function<void(const Entry&)> central;
    // Each local header's decoded name, before the local header is compared
    // with its central record.
    std::function<void(const Entry&, std::string_view local_name)> local_name;
    // All entries, once every header has been read and before the layout of
    // the data area is checked (which members must or may exist).
    std::function<void(const std::vector<Entry>&)> entries;
};

// Receives inflated bytes piece by piece. They are provisional until
// `inflate` returns success (the CRC is known only at the end).
using ChunkSink = std::function<void(std::string_view piece)>;

// A parsed archive over bytes the caller keeps alive and unchanged.
class Archive {
  public:
    static constexpr std::size_t CHUNK_BYTES = 1u << 20;

    static ZipResult<Archive> open(std::string_view bytes, const Policy& policy,
                                   const Checks& checks = {});

    const std::vector<Entry>& entries() const noexcept { return entries_; }
    // The entry with exactly this decoded name, or null.
    const Entry* find(std::string_view name) const noexcept;
    // The central directory's offset (where the data area ends).
    std::uint64_t central_directory_offset() const noexcept { return cd_offset_; }

    // Inflates one entry into the sink in pieces of at most CHUNK_BYTES.
    // Every byte produced counts against the entry limit, the running total
    // of this archive (shared by all its reads), the ratio limit and the
    // declared size; the CRC-32 is checked at the end.
    ZipResult<std::monostate> inflate(const Entry& entry, const ChunkSink& sink);
    // The same, collected into one string.
    ZipResult<std::string> read(const Entry& entry);

    // What the reads so far have produced in all.
    std::uint64_t total_inflated() const noexcept { return total_inflated_; }

  private:
    std::string_view bytes_;
    Limits limits_;
    std::vector<Entry> entries_;
    std::uint64_t cd_offset_ = 0;
    std::uint64_t total_inflated_ = 0;
};

}  // namespace qv::zip
