#include "discovery/formats/json_input.h"

#include <fstream>
#include <memory>
#include <vector>

#include "core/json/parse.h"
#include "core/json/write.h"
#include "core/text/unicode.h"
#include "discovery/extraction/files.h"
#include "discovery/extraction/values.h"

namespace qv::discovery::formats {

namespace {

constexpr std::string_view BOM = "\xEF\xBB\xBF";

// Splits text into lines at LF (a CR before it is trimmed with the line)
// and hands on each that is not blank, with the bytes readable from its
// start: a parser needs some to spare after the text to read it in place.
class LineSplitter {
  public:
    using Line = std::function<void(std::string_view, std::size_t)>;
    explicit LineSplitter(const Line& line) : line_(line) {}

    // Feeds a piece of a buffer that can be read up to `limit`; the start of
    // a line whose end has not come yet waits.
    void feed(std::string_view piece, const char* limit) {
        std::size_t pos = 0;
        while (true) {
            const std::size_t end = piece.find('\n', pos);
            if (end == std::string_view::npos) {
                carry_.append(piece.substr(pos));
                return;
            }
            if (carry_.empty()) {
                line(piece.substr(pos, end - pos), limit);
            } else {
                carry_.append(piece.substr(pos, end - pos));
                line(carry_, carry_.data() + carry_.size());
                carry_.clear();
            }
            pos = end + 1;
        }
    }

    void finish() {
        if (!carry_.empty()) line(carry_, carry_.data() + carry_.size());
        carry_.clear();
    }

  private:
    void line(std::string_view text, const char* limit) {
        const std::string_view trimmed = text::trim(text);
        if (!trimmed.empty()) line_(trimmed, static_cast<std::size_t>(limit - trimmed.data()));
    }

    const Line& line_;
    std::string carry_;
};

// The block a file is read in: the thread's spare one when it is free. A
// discovery reads thousands of small files, and a fresh megabyte for each
// cost more than reading them.
class Block {
  public:
    Block() : data_(std::move(spare())) {
        if (data_ == nullptr) data_ = std::make_unique_for_overwrite<char[]>(SIZE);
    }
    ~Block() { spare() = std::move(data_); }
    Block(const Block&) = delete;
    Block& operator=(const Block&) = delete;

    char* data() const noexcept { return data_.get(); }
    static constexpr std::size_t size() noexcept { return SIZE; }

  private:
    static constexpr std::size_t SIZE = std::size_t{1} << 20;
    static std::unique_ptr<char[]>& spare() {
        thread_local std::unique_ptr<char[]> kept;
        return kept;
    }

    std::unique_ptr<char[]> data_;
};

}  // namespace

std::optional<json::Value> read_json_file(const std::filesystem::path& path) {
    std::optional<std::string> text = detail::read_text(path);
    if (!text) return std::nullopt;
    json::Parser parser;
    auto parsed = parser.parse(*text);
    if (!parsed) return std::nullopt;
    return std::move(parsed).value();
}

bool for_each_json_line(
    const std::filesystem::path& path,
    const std::function<void(std::string_view line, std::size_t readable)>& line) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    // Plain UTF-8 is read in blocks; a file in another encoding (its first
    // block is no UTF-8 after the last whole line) is decoded whole.
    Block block;
    in.read(block.data(), static_cast<std::streamsize>(block.size()));
    std::string_view first(block.data(), static_cast<std::size_t>(in.gcount()));
    if (first.substr(0, BOM.size()) == BOM) first.remove_prefix(BOM.size());
    const std::size_t whole = first.rfind('\n');
    const std::string_view checked =
        in.gcount() < static_cast<std::streamsize>(block.size()) || whole == std::string_view::npos
            ? first
            : first.substr(0, whole);
    if (!text::is_valid_utf8(checked)) {
        in.close();
        std::optional<std::string> text = detail::read_text(path);
        if (!text) return false;
        LineSplitter lines(line);
        lines.feed(*text, text->data() + text->size());
        lines.finish();
        return true;
    }
    LineSplitter lines(line);
    std::int64_t total = static_cast<std::int64_t>(in.gcount());
    const char* const limit = block.data() + block.size();
    lines.feed(first, limit);
    while (in) {
        in.read(block.data(), static_cast<std::streamsize>(block.size()));
        const auto count = static_cast<std::size_t>(in.gcount());
        if (count == 0) break;
        total += static_cast<std::int64_t>(count);
        if (total > MAX_FILE_BYTES) return false;
        lines.feed(std::string_view(block.data(), count), limit);
    }
    if (in.bad()) return false;
    lines.finish();
    return true;
}

bool read_json_lines(const std::filesystem::path& path,
                     const std::function<void(json::Value& record)>& record) {
    json::Parser parser;
    return for_each_json_line(path, [&](std::string_view line, std::size_t readable) {
        if (auto value = parser.parse(line, readable)) record(value.value());
    });
}

const json::Value* at(const json::Value& value, std::string_view key) {
    return value.is_object() ? value.as_object().find(key) : nullptr;
}

const json::Value* at(const json::Value* value, std::string_view key) {
    return value != nullptr ? at(*value, key) : nullptr;
}

std::string_view text_at(const json::Value& value, std::string_view key) {
    const json::Value* found = at(value, key);
    return found != nullptr && found->is_text() ? std::string_view(found->as_text())
                                                : std::string_view();
}

std::string_view text_at(const json::Value* value, std::string_view key) {
    return value != nullptr ? text_at(*value, key) : std::string_view();
}

const json::Array* array_at(const json::Value& value, std::string_view key) {
    const json::Value* found = at(value, key);
    return found != nullptr && found->is_array() ? &found->as_array() : nullptr;
}

const json::Object* object_at(const json::Value& value, std::string_view key) {
    const json::Value* found = at(value, key);
    return found != nullptr && found->is_object() ? &found->as_object() : nullptr;
}

std::string text_of(const json::Value& value) {
    if (value.is_text()) return value.as_text();
    if (value.is_array()) {
        std::string out;
        bool all_parts = true;
        for (const json::Value& part : value.as_array()) {
            const json::Value* text = at(part, "text");
            if (part.is_text()) {
                text = &part;
            } else if (text == nullptr || !text->is_text()) {
                all_parts = false;
                break;
            }
            const std::string_view piece = text::trim(text->as_text());
            if (piece.empty()) continue;
            if (!out.empty()) out += '\n';
            out += piece;
        }
        if (all_parts) return out;
    }
    return detail::content_to_text(value);
}

std::string input_text(const json::Value& value) {
    if (value.is_text()) return value.as_text();
    if (value.is_null()) return {};
    return json::write_indented(value, 2);
}

}  // namespace qv::discovery::formats
