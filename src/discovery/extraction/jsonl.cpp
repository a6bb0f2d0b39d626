#include "discovery/extraction/jsonl.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <tuple>
#include <utility>

#include "core/json/parse.h"
#include "core/models/convert.h"
#include "core/text/unicode.h"
#include "discovery/extraction/folded_keys.h"
#include "discovery/extraction/messages.h"

namespace qv::discovery {

namespace {

// The line ends that JSON never holds raw inside a string (it escapes every
// control character there), so a line can be cut at them before parsing.
constexpr bool is_hard_boundary(unsigned char c) noexcept {
    return (c >= '\n' && c <= '\r') || (c >= 0x1C && c <= 0x1E);
}

// The next hard line end at or after `pos`, or the size. Eight bytes at a
// time: a word without any byte below 0x1F holds none of them.
std::size_t find_hard_boundary(std::string_view text, std::size_t pos) noexcept {
    constexpr std::uint64_t ONES = 0x0101010101010101ULL;
    constexpr std::uint64_t HIGHS = 0x8080808080808080ULL;
    const std::size_t size = text.size();
    while (pos + 8 <= size) {
        std::uint64_t word;
        std::memcpy(&word, text.data() + pos, 8);
        if (((word - ONES * 0x1F) & ~word & HIGHS) != 0) break;
        pos += 8;
    }
    while (pos < size && !is_hard_boundary(static_cast<unsigned char>(text[pos]))) ++pos;
    return pos;
}

// The length of the separator U+0085, U+2028 or U+2029 at `pos`, else 0.
// These JSON does allow raw inside strings.
std::size_t soft_separator_at(std::string_view text, std::size_t pos) noexcept {
    const auto at = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    if (at(pos) == 0xC2) return pos + 1 < text.size() && at(pos + 1) == 0x85 ? 2 : 0;
    if (at(pos) == 0xE2 && pos + 2 < text.size() && at(pos + 1) == 0x80 &&
        (at(pos + 2) == 0xA8 || at(pos + 2) == 0xA9)) {
        return 3;
    }
    return 0;
}

// Finds the soft separators of one line in order, each candidate byte
// looked up once.
class SoftSeparators {
  public:
    explicit SoftSeparators(std::string_view text) : text_(text) {}

    // The next separator at or after `pos`: (position, length), or (size, 0).
    std::pair<std::size_t, std::size_t> next(std::size_t pos) {
        while (true) {
            if (next_c2_ < pos || next_c2_ == UNSET) next_c2_ = find(0xC2, pos);
            if (next_e2_ < pos || next_e2_ == UNSET) next_e2_ = find(0xE2, pos);
            const std::size_t candidate = std::min(next_c2_, next_e2_);
            if (candidate >= text_.size()) return {text_.size(), 0};
            if (const std::size_t width = soft_separator_at(text_, candidate); width > 0)
                return {candidate, width};
            pos = candidate + 1;
        }
    }

  private:
    static constexpr std::size_t UNSET = static_cast<std::size_t>(-1);

    std::size_t find(unsigned char byte, std::size_t pos) const noexcept {
        if (pos >= text_.size()) return text_.size();
        const void* found = std::memchr(text_.data() + pos, byte, text_.size() - pos);
        return found == nullptr
                   ? text_.size()
                   : static_cast<std::size_t>(static_cast<const char*>(found) - text_.data());
    }

    std::string_view text_;
    std::size_t next_c2_ = UNSET;
    std::size_t next_e2_ = UNSET;
};

class RecordReader {
  public:
    // Parses one stretch between hard line ends into records.
    void read(std::string_view line) {
        SoftSeparators separators(line);
        auto [at, width] = separators.next(0);
        if (width == 0) {
            const std::string_view trimmed = text::trim(line);
            if (trimmed.empty()) return;
            if (auto value = parser_.parse(trimmed)) record(std::move(value).value());
            return;
        }
        // Each separated piece is a line of its own. But a piece that does
        // not parse usually means the separator sat inside a string (writers
        // need not escape it), and then the whole stretch is the one record
        // rather than a loss.
        std::vector<json::Value> pieces;
        bool broken = false;
        auto take = [&](std::string_view piece) {
            piece = text::trim(piece);
            if (piece.empty()) return;
            if (auto value = parser_.parse(piece)) {
                pieces.push_back(std::move(value).value());
            } else {
                broken = true;
            }
        };
        std::size_t start = 0;
        for (; width > 0; std::tie(at, width) = separators.next(start)) {
            take(line.substr(start, at - start));
            start = at + width;
        }
        take(line.substr(start));
        if (broken) {
            if (auto whole = parser_.parse(text::trim(line))) {
                record(std::move(whole).value());
                return;
            }
        }
        for (json::Value& piece : pieces) record(std::move(piece));
    }

    std::size_t message_count() const noexcept { return result_.messages.size(); }
    void reserve_messages(std::size_t count) { result_.messages.reserve(count); }

    JsonLines finish() {
        if (result_.messages.empty() && !pending_.empty()) {
            result_.messages = extract_messages_from_json(json::Value(std::move(pending_)));
        }
        return std::move(result_);
    }

  private:
    void record(json::Value value) {
        views_.clear();
        if (value.is_object()) collect_metadata(views_.of(value.as_object()));
        auto message = detail::message_from_event(
            value, static_cast<std::int64_t>(result_.messages.size()), views_);
        views_.clear();
        if (message) {
            result_.messages.push_back(std::move(*message));
            // With one message event the records are no longer needed as a
            // document.
            pending_.clear();
            pending_.shrink_to_fit();
        } else if (result_.messages.empty()) {
            pending_.push_back(std::move(value));
        }
    }

    void collect_metadata(const FoldedKeys& view) {
        if (metadata_done_) return;
        std::size_t known = 0;
        for (const std::string_view key :
             {"session_id", "sessionId", "cwd", "workspace", "title", "model"}) {
            if (result_.metadata.contains(key)) {
                ++known;
                continue;
            }
            const json::Value* value = view.find(key);
            if (value != nullptr && convert::truth(*value)) {
                result_.metadata.append_unchecked(std::string(key), *value);
                ++known;
            }
        }
        metadata_done_ = known == 6;
    }

    json::Parser parser_;
    ViewCache views_;
    JsonLines result_;
    json::Array pending_;
    bool metadata_done_ = false;
};

}  // namespace

struct JsonLinesReader::Impl {
    explicit Impl(bool utf8) : require_utf8(utf8) {}

    // One stretch between hard line ends; false when it is no UTF-8.
    bool line(std::string_view text) {
        if (require_utf8 && !text::is_valid_utf8(text)) return false;
        records.read(text);
        return true;
    }

    // Room for the messages of the whole text, once its first piece is read.
    void expect_rest(std::size_t piece_bytes) {
        fed += piece_bytes;
        if (expected_bytes == 0 || fed == 0 || fed >= expected_bytes) return;
        const std::size_t so_far = records.message_count();
        const double rate = static_cast<double>(so_far) / static_cast<double>(fed);
        // A little more than the rate gives, so that a text of even lines
        // never needs a second list.
        records.reserve_messages(
            static_cast<std::size_t>(rate * static_cast<double>(expected_bytes) * 1.02) + 16);
        expected_bytes = 0;
    }

    bool require_utf8;
    bool failed = false;
    std::uint64_t expected_bytes = 0;
    std::uint64_t fed = 0;
    std::string carry;  // the start of a line whose end has not arrived yet
    RecordReader records;
};

JsonLinesReader::JsonLinesReader(bool require_utf8) : impl_(std::make_unique<Impl>(require_utf8)) {}
JsonLinesReader::~JsonLinesReader() = default;

void JsonLinesReader::expect_total_bytes(std::uint64_t bytes) noexcept {
    impl_->expected_bytes = bytes;
}

bool JsonLinesReader::feed(std::string_view piece) {
    Impl& r = *impl_;
    if (r.failed) return false;
    std::size_t pos = 0;
    while (true) {
        const std::size_t end = find_hard_boundary(piece, pos);
        if (end == piece.size()) {
            r.carry.append(piece.substr(pos));
            r.expect_rest(piece.size());
            return true;
        }
        // CR LF gives an empty line between the two, which is skipped.
        bool ok = false;
        if (r.carry.empty()) {
            ok = r.line(piece.substr(pos, end - pos));
        } else {
            r.carry.append(piece.substr(pos, end - pos));
            ok = r.line(r.carry);
            r.carry.clear();
        }
        if (!ok) {
            r.failed = true;
            return false;
        }
        pos = end + 1;
    }
}

JsonLines JsonLinesReader::finish() {
    Impl& r = *impl_;
    if (!r.failed && !r.carry.empty()) {
        r.failed = !r.line(r.carry);
        r.carry.clear();
        r.carry.shrink_to_fit();
    }
    return r.records.finish();
}

bool JsonLinesReader::failed() const noexcept { return impl_->failed; }

JsonLines parse_jsonl_text(std::string_view text) {
    JsonLinesReader reader;
    reader.feed(text);
    return reader.finish();
}

}  // namespace qv::discovery
