#include "transfer/transfer_log.h"

#include <array>
#include <cerrno>
#include <fstream>
#include <system_error>

#include "core/fs/files.h"
#include "core/json/parse.h"
#include "core/json/write.h"
#include "core/state_dir.h"
#include "core/text/unicode.h"

namespace qv {

namespace stdfs = std::filesystem;

namespace {

#ifdef _WIN32
constexpr std::string_view LINE_END = "\r\n";
#else
constexpr std::string_view LINE_END = "\n";
#endif

constexpr std::array<std::string_view, 10> FIELDS = {
    "id",          "created_at",     "source_tool", "target_tool", "conversation_count",
    "output_path", "workspace_path", "status",      "notes",       "record_uid",
};
// Fields that take a default when a line lacks them.
constexpr std::array<std::string_view, 2> OPTIONAL_FIELDS = {"notes", "record_uid"};

bool is_field(std::string_view key) {
    for (std::string_view f : FIELDS) {
        if (f == key) return true;
    }
    return false;
}

bool is_optional(std::string_view key) {
    for (std::string_view f : OPTIONAL_FIELDS) {
        if (f == key) return true;
    }
    return false;
}

// The last `max_bytes` of the file, starting at a line boundary; empty when
// the file is missing or unreadable.
std::string read_tail(const stdfs::path& path, std::size_t max_bytes) {
    std::error_code ec;
    const auto size = stdfs::file_size(path, ec);
    if (ec) return {};
    std::ifstream in(path, std::ios::binary);
    if (!in) return {};
    const bool cut = size > max_bytes;
    const std::size_t length = cut ? max_bytes : static_cast<std::size_t>(size);
    if (cut) in.seekg(static_cast<std::streamoff>(size - length));
    std::string bytes(length, '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(length));
    if (in.bad()) return {};
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    if (cut) {
        // The first line read is most likely a part of a line.
        const auto end = bytes.find_first_of("\r\n");
        if (end == std::string::npos) return {};
        std::size_t start = end + 1;
        if (bytes[end] == '\r' && start < bytes.size() && bytes[start] == '\n') ++start;
        bytes.erase(0, start);
    }
    return bytes;
}

// Lines ended by LF, CR LF or CR; a last line without an ending counts when
// it is not empty.
std::vector<std::string_view> split_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c != '\n' && c != '\r') continue;
        lines.push_back(text.substr(start, i - start));
        if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
        start = i + 1;
    }
    if (start < text.size()) lines.push_back(text.substr(start));
    return lines;
}

bool has_record_shape(const json::Object& object) {
    std::size_t required_seen = 0;
    for (const auto& [key, value] : object) {
        if (!is_field(key)) return false;
        if (!is_optional(key)) ++required_seen;
    }
    return required_seen == FIELDS.size() - OPTIONAL_FIELDS.size();
}

[[noreturn]] void throw_errno(const char* what, const stdfs::path& path) {
    throw stdfs::filesystem_error(what, path, std::error_code(errno, std::generic_category()));
}

// True when the file exists, is not empty and its last byte ends no line:
// the tail of an append that was cut short.
bool ends_inside_a_line(const stdfs::path& path) {
    std::error_code ec;
    const auto size = stdfs::file_size(path, ec);
    if (ec || size == 0) return false;
    std::ifstream in(path, std::ios::binary);
    in.seekg(-1, std::ios::end);
    char last = '\n';
    in.get(last);
    return in && last != '\n' && last != '\r';
}

}  // namespace

stdfs::path transfer_log_path() { return state_dir() / fs::path_from_text(TRANSFER_LOG_NAME); }

std::vector<TransferRecord> load_transfer_log(std::size_t limit) {
    return load_transfer_log(transfer_log_path(), limit);
}

std::vector<TransferRecord> load_transfer_log(const stdfs::path& path, std::size_t limit) {
    std::vector<TransferRecord> records;
    if (limit == 0) return records;
    const std::string text = read_tail(path, MAX_TRANSFER_LOG_TAIL_BYTES);
    if (!text::is_valid_utf8(text)) return records;
    const std::vector<std::string_view> lines = split_lines(text);
    const std::size_t first = lines.size() > limit ? lines.size() - limit : 0;
    records.reserve(lines.size() - first);
    json::Parser parser;
    for (std::size_t i = lines.size(); i-- > first;) {
        auto parsed = parser.parse(lines[i]);
        if (!parsed.ok() || !parsed.value().is_object()) continue;
        if (!has_record_shape(parsed.value().as_object())) continue;
        try {
            records.push_back(TransferRecord::from_dict(parsed.value()));
        } catch (const std::exception&) {
            // A value the record cannot hold (a count that is no number).
        }
    }
    return records;
}

std::string transfer_log_line(const TransferRecord& record) {
    std::string line = json::write_one_line(record.to_dict());
    line += LINE_END;
    return line;
}

namespace detail {

void append_log(const TransferRecord& record) { append_log(transfer_log_path(), record); }

void append_log(const stdfs::path& path, const TransferRecord& record) {
    if (path.has_parent_path()) stdfs::create_directories(path.parent_path());
    // The log is replaced whole rather than appended to: a run killed in the
    // middle then leaves the log as it was, never a record cut in half.
    // Copying the old records costs a read of a file that stays small beside
    // the packages each record stands for.
    std::string tail;
    // An earlier append cut short (by an older version) would swallow this
    // record into its line.
    if (ends_inside_a_line(path)) tail += LINE_END;
    tail += transfer_log_line(record);
    fs::write_file_atomic(path, [&](const fs::ByteSink& sink) {
        std::ifstream in(path, std::ios::binary);
        if (in) {
            std::string piece(64 * 1024, '\0');
            while (in.read(piece.data(), static_cast<std::streamsize>(piece.size())) ||
                   in.gcount() > 0) {
                sink(std::string_view(piece.data(), static_cast<std::size_t>(in.gcount())));
            }
            if (in.bad()) throw_errno("cannot read the transfer log", path);
        } else if (stdfs::exists(path)) {
            throw_errno("cannot open the transfer log", path);
        }
        sink(tail);
    });
}

}  // namespace detail

}  // namespace qv
