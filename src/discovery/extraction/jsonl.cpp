#include "discovery/extraction/jsonl.h"

#include <array>

#include "core/json/parse.h"
#include "core/models/convert.h"
#include "core/text/unicode.h"
#include "discovery/extraction/folded_keys.h"
#include "discovery/extraction/messages.h"

namespace qv::discovery {

namespace {

// Bytes that may start a line boundary: the ASCII ones end a line for good
// (JSON never holds them raw inside a string); 0xC2 and 0xE2 may start
// U+0085, U+2028 or U+2029, which JSON does allow raw inside strings.
constexpr std::array<std::uint8_t, 256> boundary_table() {
    std::array<std::uint8_t, 256> table{};
    for (const unsigned char c : {'\n', '\r', '\v', '\f', '\x1c', '\x1d', '\x1e'}) table[c] = 1;
    table[0xC2] = 2;
    table[0xE2] = 2;
    return table;
}
constexpr std::array<std::uint8_t, 256> BOUNDARY = boundary_table();

// The length of the separator U+0085, U+2028 or U+2029 at `pos`, else 0.
std::size_t soft_separator_at(std::string_view text, std::size_t pos) noexcept {
    const auto at = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    if (at(pos) == 0xC2) return pos + 1 < text.size() && at(pos + 1) == 0x85 ? 2 : 0;
    if (pos + 2 < text.size() && at(pos + 1) == 0x80 &&
        (at(pos + 2) == 0xA8 || at(pos + 2) == 0xA9))
        return 3;
    return 0;
}

// Calls `line(text, has_soft)` for each stretch between hard line ends;
// `has_soft` tells whether it holds one of the three soft separators.
template <class Line>
void for_each_hard_line(std::string_view text, Line&& line) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t size = text.size();
    std::size_t start = 0;
    std::size_t pos = 0;
    bool has_soft = false;
    while (true) {
        while (pos < size && BOUNDARY[bytes[pos]] == 0) ++pos;
        if (pos == size) break;
        if (BOUNDARY[bytes[pos]] == 2) {
            const std::size_t width = soft_separator_at(text, pos);
            has_soft = has_soft || width > 0;
            pos += width > 0 ? width : 1;
            continue;
        }
        line(text.substr(start, pos - start), has_soft);
        pos += bytes[pos] == '\r' && pos + 1 < size && bytes[pos + 1] == '\n' ? 2 : 1;
        start = pos;
        has_soft = false;
    }
    if (start < size) line(text.substr(start), has_soft);
}

class RecordReader {
  public:
    // Parses one stretch between hard line ends into records.
    void read(std::string_view line, bool has_soft) {
        if (!has_soft) {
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
        std::size_t pos = 0;
        while (pos < line.size()) {
            const auto c = static_cast<unsigned char>(line[pos]);
            const std::size_t width = BOUNDARY[c] == 2 ? soft_separator_at(line, pos) : 0;
            if (width == 0) {
                ++pos;
                continue;
            }
            take(line.substr(start, pos - start));
            pos += width;
            start = pos;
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

JsonLines parse_jsonl_text(std::string_view text) {
    RecordReader reader;
    for_each_hard_line(
        text, [&reader](std::string_view line, bool has_soft) { reader.read(line, has_soft); });
    return reader.finish();
}

}  // namespace qv::discovery
