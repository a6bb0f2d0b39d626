#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/models/conversation.h"

// The discovery cache's file: a compact binary form of its own. A cache of
// large transcripts runs to hundreds of megabytes; as JSON it had to be
// parsed and built into generic values before any record existed, which
// cost as much as reading the transcripts again. Here every text is a
// length and its bytes, so the file is read in one pass and the records of
// an entry are built straight from its bytes, and only when it is hit.
//
// Layout (integers little-endian):
//   "QVDCACHE"  u32 CACHE_VERSION
//   per entry:  u32 key length, key, i64 mtime_ns, i64 size,
//               i64 max_file_bytes, i64 parser_version, u8 cached (0 or 1),
//               u64 body length, body (empty unless cached)
//   "QVDCEND."  u64 number of entries
// The closing mark and count make a file cut short anywhere unreadable
// rather than shorter. A file of another version (or the JSON form of
// older releases) is not read at all.
//
// A body: varint count of conversations, each as its texts and then its
// messages; texts are a varint length and UTF-8 bytes; JSON values a tag
// and their content; a message's metadata is none, the text of its usual
// {"event_type": text}, or an object; a record uid its 16 bytes, or the
// text of one that has another form.
namespace qv::discovery::cache_file {

// Version of the file's layout and of the bodies' form.
inline constexpr std::uint32_t CACHE_VERSION = 2;
inline constexpr std::string_view MAGIC = "QVDCACHE";
inline constexpr std::string_view END_MARK = "QVDCEND.";
inline constexpr std::size_t HEADER_BYTES = 8 + 4;
inline constexpr std::size_t TRAILER_BYTES = 8 + 8;

struct Status {
    std::int64_t mtime_ns = 0;
    std::int64_t size = 0;
    std::int64_t max_file_bytes = 0;
    std::int64_t parser_version = 0;

    friend bool operator==(const Status&, const Status&) = default;
};

// One entry as the file holds it; the views point into the file's bytes.
struct StoredEntry {
    std::string_view key;
    Status status;
    bool cached = false;
    std::string_view body;
};

// The bytes an entry takes in the file besides its key and body.
inline constexpr std::size_t ENTRY_OVERHEAD = 4 + 4 * 8 + 1 + 8;

std::string header();
// The entry's bytes before its body; the body follows as it is.
void append_entry_head(std::string& out, std::string_view key, const Status& status, bool cached,
                       std::size_t body_bytes);
std::string trailer(std::uint64_t entries);

// The entries of a whole file; none when it is not a complete file of this
// version (foreign, older, cut short or with a length that runs past its end).
std::optional<std::vector<StoredEntry>> read_entries(std::string_view bytes);

// The body of an entry for these conversations. Throws like to_dict() when
// a metadata value has no JSON form.
void encode(std::span<const Conversation> conversations, std::string& out);
// About the size of the body encode() makes: exact for the texts, a
// generous allowance for the rest, so that a body made in a buffer of this
// capacity is rarely moved while it grows.
std::size_t body_size_hint(std::span<const Conversation> conversations) noexcept;
// The conversations of a body, with every field as encoded (record uids
// included); none when the body is damaged. Safe on any thread.
std::optional<std::vector<Conversation>> decode(std::string_view body);
// How many conversations a body holds, read from its start alone; none when
// even that is damaged (decode() may still find damage further on).
std::optional<std::size_t> conversation_count(std::string_view body);

}  // namespace qv::discovery::cache_file
