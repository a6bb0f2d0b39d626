#include "discovery/formats/shape_probe.h"

#include <algorithm>
#include <cstring>
#include <cstdio>

#include "core/fs/files.h"
#include "core/text/unicode.h"

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#endif

namespace qv::discovery::formats {

namespace {

constexpr std::string_view BOM = "\xEF\xBB\xBF";

bool is_space(char c) noexcept { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

bool is_separator(char c) noexcept {
#ifdef _WIN32
    return c == '/' || c == '\\';
#else
    return c == '/';
#endif
}

bool is_ascii(std::string_view text) noexcept {
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Whether ASCII `text` folded is `folded`.
bool ascii_folded_equals(std::string_view text, std::string_view folded) noexcept {
    if (text.size() != folded.size()) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != folded[i]) return false;
    }
    return true;
}

// A forgiving walk over the first JSON values of a head that may end in the
// middle of one. It notes the keys and short texts of the records and never
// reads past the end of the head.
class Scanner {
  public:
    explicit Scanner(std::string_view text) : s_(text) {}

    ShapeProbe::Layout layout() const noexcept { return layout_; }
    std::vector<ShapeProbe::Record> take_records() { return std::move(records_); }

    void run() {
        records_.reserve(ShapeProbe::MAX_RECORDS);
        std::size_t top_values = 0;
        char first = 0;
        while (true) {
            skip_space();
            if (i_ >= s_.size()) break;
            const char c = s_[i_];
            if (c != '{' && c != '[') break;
            if (first == 0) first = c;
            ++top_values;
            // Records: the top-level objects, or the objects of the first
            // top-level array.
            const bool ended = value(0, c == '{' ? RecordRole::record : RecordRole::top_array);
            if (!ended || records_.size() >= ShapeProbe::MAX_RECORDS) break;
        }
        if (first == 0) {
            layout_ = ShapeProbe::Layout::text;
        } else if (top_values > 1) {
            // A head that ends inside its first value is taken for one
            // document; the readers of JSON Lines formats accept that too.
            layout_ = ShapeProbe::Layout::json_lines;
        } else {
            layout_ =
                first == '{' ? ShapeProbe::Layout::json_object : ShapeProbe::Layout::json_array;
        }
    }

  private:
    enum class RecordRole {
        none,       // a value inside a record, or past the records kept
        record,     // an object that is a record
        top_array,  // the top-level array whose object elements are records
        member,     // a member value of a record: its keys are noted
        first_of,   // the first element of a member's array: its keys are noted
    };

    void skip_space() noexcept {
        while (i_ < s_.size() && is_space(s_[i_])) ++i_;
    }

    // A string at i_ (on its opening quote); its raw contents, and whether
    // it has escapes. False when the head ends inside it.
    bool string(std::string_view& raw, bool& escaped) noexcept {
        const std::size_t start = ++i_;
        // The closing quote is the first one not escaped: behind an even
        // number of backslashes. memchr finds the candidates quickly.
        std::size_t from = start;
        while (true) {
            const void* found = from < s_.size() ? std::memchr(s_.data() + from, '"', s_.size() - from)
                                                 : nullptr;
            if (found == nullptr) {
                i_ = s_.size();
                return false;
            }
            const auto at = static_cast<std::size_t>(static_cast<const char*>(found) - s_.data());
            std::size_t backslashes = 0;
            while (at - backslashes > start && s_[at - backslashes - 1] == '\\') ++backslashes;
            if (backslashes % 2 == 0) {
                raw = s_.substr(start, at - start);
                // Only short texts are kept, so only they are looked into.
                escaped = raw.size() > ShapeProbe::MAX_VALUE_BYTES ||
                          std::memchr(raw.data(), '\\', raw.size()) != nullptr;
                i_ = at + 1;
                return true;
            }
            from = at + 1;
        }
    }

    // A value at i_; false when the head ends inside it. `member` is the
    // member whose value this is (for a record's member values), else null.
    bool value(int depth, RecordRole role, ShapeProbe::Member* member = nullptr) {
        if (depth > 64) return skip_rest();
        skip_space();
        if (i_ >= s_.size()) return false;
        const char c = s_[i_];
        if (c == '{') return object(depth, role, member);
        if (c == '[') return array(depth, role, member);
        if (c == '"') {
            std::string_view raw;
            bool escaped = false;
            if (!string(raw, escaped)) return false;
            if (member != nullptr) {
                member->is_text = true;
                if (!escaped && raw.size() <= ShapeProbe::MAX_VALUE_BYTES) member->text = raw;
            }
            return true;
        }
        // A number, true, false or null; anything else is no JSON, and the
        // rest of the head is not looked at.
        const std::size_t start = i_;
        while (i_ < s_.size() && s_[i_] != ',' && s_[i_] != '}' && s_[i_] != ']' &&
               !is_space(s_[i_])) {
            ++i_;
        }
        if (i_ == start) return skip_rest();
        return i_ < s_.size();
    }

    bool skip_rest() noexcept {
        i_ = s_.size();
        return false;
    }

    bool object(int depth, RecordRole role, ShapeProbe::Member* owner) {
        ++i_;  // {
        ShapeProbe::Record* record = nullptr;
        if (role == RecordRole::record && records_.size() < ShapeProbe::MAX_RECORDS) {
            record = &records_.emplace_back();
            // Reserved whole, so that a member stays where it is while its
            // value is read.
            record->members.reserve(ShapeProbe::MAX_MEMBERS);
        }
        const bool note_keys = role == RecordRole::member || role == RecordRole::first_of;
        while (true) {
            skip_space();
            if (i_ >= s_.size()) return false;
            if (s_[i_] == '}') {
                ++i_;
                return true;
            }
            if (s_[i_] == ',') {
                ++i_;
                continue;
            }
            if (s_[i_] != '"') return skip_rest();
            std::string_view key;
            bool escaped = false;
            if (!string(key, escaped)) return false;
            skip_space();
            if (i_ >= s_.size()) return false;
            if (s_[i_] != ':') return skip_rest();
            ++i_;
            ShapeProbe::Member* member = nullptr;
            if (record != nullptr && record->members.size() < ShapeProbe::MAX_MEMBERS) {
                member = &record->members.emplace_back();
                member->key = key;
            } else if (note_keys && owner != nullptr &&
                       owner->child_keys.size() < ShapeProbe::MAX_CHILD_KEYS) {
                owner->child_keys.push_back(key);
            }
            const bool ended =
                value(depth + 1, member != nullptr ? RecordRole::member : RecordRole::none, member);
            if (!ended) return false;
        }
    }

    bool array(int depth, RecordRole role, ShapeProbe::Member* owner) {
        ++i_;  // [
        bool first = true;
        while (true) {
            skip_space();
            if (i_ >= s_.size()) return false;
            if (s_[i_] == ']') {
                ++i_;
                return true;
            }
            if (s_[i_] == ',') {
                ++i_;
                continue;
            }
            RecordRole element = RecordRole::none;
            if (role == RecordRole::top_array) {
                element = RecordRole::record;
            } else if (role == RecordRole::member && first) {
                element = RecordRole::first_of;
            }
            first = false;
            if (!value(depth + 1, element, element == RecordRole::first_of ? owner : nullptr))
                return false;
            if (role == RecordRole::top_array && records_.size() >= ShapeProbe::MAX_RECORDS) {
                // Enough records; the rest of the array is not looked at.
                return skip_rest();
            }
        }
    }

    std::string_view s_;
    std::size_t i_ = 0;
    ShapeProbe::Layout layout_ = ShapeProbe::Layout::text;
    std::vector<ShapeProbe::Record> records_;
};

}  // namespace

bool ShapeProbe::Member::has_child(std::string_view child) const {
    return std::find(child_keys.begin(), child_keys.end(), child) != child_keys.end();
}

const ShapeProbe::Member* ShapeProbe::Record::find(std::string_view key) const {
    for (const Member& m : members) {
        if (m.key == key) return &m;
    }
    return nullptr;
}

std::string_view ShapeProbe::Record::text(std::string_view key) const {
    const Member* m = find(key);
    return m != nullptr ? m->text : std::string_view();
}

ShapeProbe::ShapeProbe(std::filesystem::path path, std::string bytes, std::size_t head_end,
                       bool complete)
    : path_(std::move(path)),
      name_(text::casefold(fs::path_text(path_.filename()))),
      head_(std::make_shared<const std::string>(std::move(bytes))),
      head_end_(head_end),
      complete_(complete) {
    if (head_->compare(0, BOM.size(), BOM) == 0) start_ = std::min(BOM.size(), head_end_);
    scan();
}

std::optional<ShapeProbe> ShapeProbe::of_file(const std::filesystem::path& path) {
    // The status of the file opened, so that it matches the bytes read.
    std::optional<FileStatus> status;
    // How much to read, once the status is known: one byte more than is
    // wanted, to know whether that was all of it (the file may have grown
    // since its status was taken).
    const auto wanted_bytes = [&status] {
        const bool small = status && status->size >= 0 &&
                           static_cast<std::uint64_t>(status->size) <= WHOLE_FILE_BYTES;
        return small ? std::max(static_cast<std::size_t>(status->size), HEAD_BYTES) : HEAD_BYTES;
    };
    std::string bytes;
    std::size_t count = 0;
    bool failed = false;
#ifdef _WIN32
    // A plain C stream: it opens and reads a few kilobytes in a fraction of
    // the time of a C++ stream.
    std::FILE* file = _wfopen(path.c_str(), L"rb");
    if (file == nullptr) return std::nullopt;
    status = file_status(path);
    bytes.assign(wanted_bytes() + 1, '\0');
    count = std::fread(bytes.data(), 1, bytes.size(), file);
    failed = std::ferror(file) != 0;
    std::fclose(file);
#else
    // Plain system calls: recognition runs for every file a walk finds, and
    // a stream would allocate and fill a buffer of its own and ask for the
    // status a second time.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    struct stat info {};
    if (::fstat(fd, &info) == 0) {
        status = FileStatus{
            static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec,
            static_cast<std::int64_t>(info.st_size)};
    }
    bytes.assign(wanted_bytes() + 1, '\0');
    while (count < bytes.size()) {
        const ssize_t got = ::read(fd, bytes.data() + count, bytes.size() - count);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) failed = true;
        if (got <= 0) break;
        count += static_cast<std::size_t>(got);
    }
    ::close(fd);
#endif
    const std::size_t wanted = bytes.size() - 1;
    if (count == 0 || failed) return std::nullopt;
    const bool all = count <= wanted;
    bytes.resize(std::min(count, wanted));
    const std::size_t head_end = std::min(bytes.size(), HEAD_BYTES);
    const bool complete = all && bytes.size() <= HEAD_BYTES;
    ShapeProbe probe(path, std::move(bytes), head_end, complete);
    probe.whole_ = all;
    if (all && status) status->size = static_cast<std::int64_t>(probe.head_->size());
    probe.status_ = status;
    return probe;
}

ShapeProbe ShapeProbe::of_head(std::filesystem::path path, std::string head, bool complete) {
    const std::size_t end = head.size();
    return ShapeProbe(std::move(path), std::move(head), end, complete);
}

std::string_view ShapeProbe::head() const noexcept {
    return std::string_view(*head_).substr(start_, head_end_ - start_);
}

std::optional<std::string_view> ShapeProbe::whole_file() const noexcept {
    if (!whole_) return std::nullopt;
    return std::string_view(*head_);
}

void ShapeProbe::scan() {
    Scanner scanner(head());
    scanner.run();
    layout_ = scanner.layout();
    records_ = scanner.take_records();
}

bool ShapeProbe::any_record(std::string_view key, std::string_view value) const {
    return std::any_of(records_.begin(), records_.end(),
                       [&](const Record& r) { return r.text(key) == value && r.has(key); });
}

bool ShapeProbe::starts_with(std::string_view prefix) const {
    std::string_view h = head();
    while (!h.empty() && is_space(h.front())) h.remove_prefix(1);
    return h.substr(0, prefix.size()) == prefix;
}

bool ShapeProbe::in_folder(std::string_view folder) const {
    const std::string wanted = text::casefold(folder);
    const std::string parent = fs::path_text(path_.parent_path());
    std::string_view rest = parent;
    while (!rest.empty()) {
        std::size_t end = 0;
        while (end < rest.size() && !is_separator(rest[end])) ++end;
        const std::string_view part = rest.substr(0, end);
        rest.remove_prefix(std::min(end + 1, rest.size()));
        if (part.empty()) continue;
        // Most names are ASCII and fold by their letters alone; others go
        // through full case folding, which may change their length.
        if (is_ascii(part) ? ascii_folded_equals(part, wanted)
                                 : text::casefold(part) == wanted) {
            return true;
        }
    }
    return false;
}

}  // namespace qv::discovery::formats
