#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "core/fs/files.h"
#include "core/zip/entry_data.h"
#include "core/zip/zip_format.h"

// The program's one ZIP writer (handoff packages, the CSV bundle, the
// round-trip package). Archives are built in memory and come out the same,
// byte for byte, for the same entries: entries in the order they are added,
// UTF-8 names, one fixed timestamp, no extra fields, no folder entries, no
// comment, no ZIP64 (see zip_format.h for the limits).
//
//     zip::ZipWriter archive;
//     archive.add("notes/readme.md", text);                      // deflated, level 7
//     archive.add("data.bin", bytes, zip::Method::stored);
//     archive.write_file(path);                                  // atomically
//
// Compressing is the costly part, so it can be done once and the result
// added to several archives, or under several names:
//
//     auto data = std::make_shared<const zip::EntryData>(zip::make_entry_data(text));
//     first.add("a/conversation.md", data);
//     second.add("b/conversation.md", data);
namespace qv::zip {

// How an archive's headers describe its entries. The defaults suit the
// archives people open (UTF-8 names, one fixed time, MS-DOS host); a format
// with its own fixed header form (the round-trip package) sets its own.
struct HeaderStyle {
    bool utf8_names = true;
    // "Version needed" and the low byte of "version made by"; 0 picks it
    // by method (1.0 stored, 2.0 deflated).
    std::uint16_t version = 0;
    // The high byte of "version made by": 0 MS-DOS, 3 Unix.
    std::uint8_t host_system = 0;
    std::uint16_t dos_time = format::DOS_TIME;
    std::uint16_t dos_date = format::DOS_DATE;
    std::uint32_t external_attributes = 0;
};

class ZipWriter {
  public:
    explicit ZipWriter(HeaderStyle style = {}) : style_(style) {}

    // Adds a file entry. `name` is its path in the archive: UTF-8, folders
    // separated by "/", not empty, not absolute, without "\", ":", control
    // characters, empty, "." or ".." steps, and not a repeat of an earlier
    // name. Throws ValueError for a bad name, and for an archive that would
    // outgrow the format's limits ("ZIP arşivi..." for the user).
    void add(std::string name, std::string_view data, Method method = Method::deflated,
             int level = DEFAULT_LEVEL);
    void add(std::string name, std::shared_ptr<const EntryData> data);

    std::size_t entry_count() const noexcept { return entries_.size(); }
    // The size of the whole archive as write() hands it out.
    std::uint64_t size() const noexcept;

    // Hands the archive's bytes to `sink` in order, in pieces.
    void write(const fs::ByteSink& sink) const;
    std::string bytes() const;
    // Replaces `path` with the archive through fs::write_file_atomic.
    void write_file(const std::filesystem::path& path,
                    fs::FileAccess access = fs::FileAccess::usual) const;

  private:
    struct Entry {
        std::string name;
        std::shared_ptr<const EntryData> data;
        std::uint64_t offset = 0;
    };

    HeaderStyle style_;
    std::vector<Entry> entries_;
    std::unordered_set<std::string> names_;
    // Where the next local header starts, and the central directory's size.
    std::uint64_t data_end_ = 0;
    std::uint64_t directory_size_ = 0;
};

}  // namespace qv::zip
