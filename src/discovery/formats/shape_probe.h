#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "discovery/extraction/file_status.h"

namespace qv::discovery::formats {

// The first bytes of a history file and what they show of its shape: the
// keys of its first records and their short text values. Readers recognise
// their formats from it without reading the file, so that a file no reader
// knows costs one small read more than before.
class ShapeProbe {
  public:
    // At most this many bytes are read from the start of a file.
    static constexpr std::size_t HEAD_BYTES = 16 * 1024;
    // A file up to this size is read whole: when no reader knows it, the
    // generic rules read it from these bytes instead of opening it again,
    // which for a small file would cost as much as the recognition itself.
    static constexpr std::size_t WHOLE_FILE_BYTES = 64 * 1024;
    // At most this many records, members per record and keys per member.
    static constexpr std::size_t MAX_RECORDS = 8;
    static constexpr std::size_t MAX_MEMBERS = 48;
    static constexpr std::size_t MAX_CHILD_KEYS = 24;
    // Text values longer than this are not kept (types and ids are short).
    static constexpr std::size_t MAX_VALUE_BYTES = 80;

    enum class Layout {
        // Not JSON: Markdown, plain text, an empty file.
        text,
        // One JSON object (its members are the one record).
        json_object,
        // One JSON array (its first object elements are the records).
        json_array,
        // Several JSON values one after another, one per line.
        json_lines,
    };

    // One member of a record: its key, its text when the value is a short
    // text, and for an object (or an array of objects) the keys of that
    // object (of its first element).
    struct Member {
        std::string_view key;
        std::string_view text;
        bool is_text = false;
        std::vector<std::string_view> child_keys;

        bool has_child(std::string_view child) const;
    };

    // One record: the document, an element of the top-level array, or a line.
    struct Record {
        std::vector<Member> members;

        const Member* find(std::string_view key) const;
        bool has(std::string_view key) const { return find(key) != nullptr; }
        // The short text under `key`, or "" (also for a value of another kind).
        std::string_view text(std::string_view key) const;
    };

    // Reads the head of `path` (all of a file up to WHOLE_FILE_BYTES); none
    // when it cannot be opened or is empty.
    static std::optional<ShapeProbe> of_file(const std::filesystem::path& path);
    // The shape of `head`, the first bytes of the file `path` (all of them
    // when `complete`).
    static ShapeProbe of_head(std::filesystem::path path, std::string head, bool complete);

    const std::filesystem::path& path() const noexcept { return path_; }
    // The file's name, case-folded.
    const std::string& name() const noexcept { return name_; }
    // The head after a UTF-8 byte-order mark.
    std::string_view head() const noexcept;
    bool complete() const noexcept { return complete_; }
    // Every byte of the file (a byte-order mark included) and its status as
    // they were read, when the file was read whole; none otherwise.
    std::optional<std::string_view> whole_file() const noexcept;
    const std::optional<FileStatus>& status() const noexcept { return status_; }
    Layout layout() const noexcept { return layout_; }
    const std::vector<Record>& records() const noexcept { return records_; }

    // Whether the file holds records as a JSON Lines log does: several lines
    // of JSON, or one object (a log of one line, or a head that ends inside
    // its first line).
    bool holds_records() const noexcept {
        return layout_ == Layout::json_lines || layout_ == Layout::json_object;
    }
    // Whether a record passes `test` (called directly: recognition runs for
    // every file, and most ask this).
    template <typename Test>
    bool any_record(Test&& test) const {
        for (const Record& record : records_) {
            if (test(record)) return true;
        }
        return false;
    }
    // Whether any record has `key` with the text `value`.
    bool any_record(std::string_view key, std::string_view value) const;
    // Whether the head starts (after white space) with `prefix`.
    bool starts_with(std::string_view prefix) const;
    // Whether the path holds a folder named `folder` (case-folded compare).
    bool in_folder(std::string_view folder) const;

  private:
    ShapeProbe(std::filesystem::path path, std::string bytes, std::size_t head_end, bool complete);
    void scan();

    std::filesystem::path path_;
    std::string name_;
    // Shared, so that copies keep the views of the records valid.
    std::shared_ptr<const std::string> head_;
    std::size_t start_ = 0;
    // The head is (*head_)[start_, head_end_); past it, the rest of a file
    // read whole.
    std::size_t head_end_ = 0;
    bool complete_ = false;
    bool whole_ = false;
    std::optional<FileStatus> status_;
    Layout layout_ = Layout::text;
    std::vector<Record> records_;
};

}  // namespace qv::discovery::formats
