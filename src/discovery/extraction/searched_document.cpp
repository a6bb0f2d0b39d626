#include "discovery/extraction/searched_document.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "core/json/parse.h"
#include "core/text/unicode.h"
#include "discovery/extraction/messages.h"

namespace qv::discovery::detail {

namespace {

// Every key (case-folded) under which the search or the file's metadata
// reads a value as more than a container to walk: the envelopes, content,
// id, role, type, time, model and tool keys of message_from_event and the
// document keys conversation_of copies. An array below one of them may be
// read whole as a value, so it is kept whole. A key added there belongs
// here too.
constexpr std::array<std::string_view, 44> VALUE_KEYS = {
    "message",    "payload",      "data",        "event",       "item",       "response",
    "content",    "text",         "body",        "parts",       "prompt",     "output_text",
    "input_text", "result",       "tool_output", "tool_result", "id",         "message_id",
    "messageid",  "event_id",     "eventid",     "role",        "sender",     "author",
    "speaker",    "source",       "type",        "kind",        "event_type", "eventtype",
    "name",       "timestamp",    "created_at",  "createdat",   "updated_at", "time",
    "date",       "model",        "model_id",    "modelid",     "model_name", "tool_name",
    "toolname",   "function_name"};
constexpr std::array<std::string_view, 5> DOCUMENT_KEYS = {"session_id", "sessionid", "title",
                                                           "cwd", "workspace"};

bool read_as_value(std::string_view key) {
    const std::string folded = text::casefold(key);
    const auto has = [&folded](const auto& keys) {
        return std::find(keys.begin(), keys.end(), folded) != keys.end();
    };
    return has(VALUE_KEYS) || has(DOCUMENT_KEYS);
}

bool is_space(char c) noexcept { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Where a value ends, how deep its containers nest (0 for a scalar) and,
// for a container, about how many elements it has: enough to find the
// pieces without parsing them. Validation is the parser's, on each piece.
struct Extent {
    std::size_t end = 0;
    std::size_t depth = 0;
    std::size_t elements = 0;
};

class Reader {
  public:
    Reader(std::string_view text, std::size_t piece_bytes, SearchedDocument& out)
        : text_(text), piece_bytes_(piece_bytes), out_(out) {}

    bool document() {
        skip_space();
        if (pos_ >= text_.size() || !value(out_.root, 0, true)) return false;
        skip_space();
        return pos_ == text_.size();
    }

  private:
    void skip_space() {
        while (pos_ < text_.size() && is_space(text_[pos_])) ++pos_;
    }

    bool take(char c) {
        skip_space();
        if (pos_ >= text_.size() || text_[pos_] != c) return false;
        ++pos_;
        return true;
    }

    // The end of the string whose opening quote is at `from`: the first
    // quote after it behind an even number of backslashes.
    std::optional<std::size_t> string_end(std::size_t from) const {
        const char* const begin = text_.data();
        const char* const end = begin + text_.size();
        const char* p = begin + from + 1;
        while (p < end) {
            const void* found = std::memchr(p, '"', static_cast<std::size_t>(end - p));
            if (found == nullptr) return std::nullopt;
            const char* quote = static_cast<const char*>(found);
            std::size_t backslashes = 0;
            // The run stops at the quote before `p` at the latest.
            for (const char* b = quote; b > p && b[-1] == '\\'; --b) ++backslashes;
            if (backslashes % 2 == 0) return static_cast<std::size_t>(quote - begin) + 1;
            p = quote + 1;
        }
        return std::nullopt;
    }

    std::optional<Extent> extent(std::size_t from) const {
        const char first = text_[from];
        if (first == '"') {
            const auto end = string_end(from);
            if (!end) return std::nullopt;
            return Extent{*end, 0, 0};
        }
        if (first != '{' && first != '[') {
            std::size_t i = from;
            while (i < text_.size() && !is_space(text_[i]) && text_[i] != ',' && text_[i] != ']' &&
                   text_[i] != '}') {
                ++i;
            }
            return Extent{i, 0, 0};
        }
        Extent e;
        std::size_t depth = 0;
        std::size_t commas = 0;
        bool content = false;
        for (std::size_t i = from; i < text_.size(); ++i) {
            const char c = text_[i];
            if (c == '"') {
                const auto end = string_end(i);
                if (!end) return std::nullopt;
                i = *end - 1;
                content = true;
            } else if (c == '{' || c == '[') {
                if (depth == 1) content = true;
                e.depth = std::max(e.depth, ++depth);
            } else if (c == '}' || c == ']') {
                if (--depth == 0) {
                    e.end = i + 1;
                    e.elements = content ? commas + 1 : 0;
                    return e;
                }
            } else if (c == ',') {
                if (depth == 1) ++commas;
            } else if (!is_space(c)) {
                content = true;
            }
        }
        return std::nullopt;
    }

    // The value at pos_, inside `depth` containers; `searched_only` while no
    // key above it is read as a value.
    bool value(json::Value& out, std::size_t depth, bool searched_only) {
        const std::size_t start = pos_;
        const std::optional<Extent> e = extent(start);
        if (!e || depth + e->depth > json::MAX_DEPTH) return false;
        const std::size_t size = e->end - start;
        const char first = text_[start];
        if ((first != '{' && first != '[') || size <= piece_bytes_) {
            pos_ = e->end;
            return piece(text_.substr(start, size), out);
        }
        ++pos_;
        return first == '{' ? object(out, depth + 1, searched_only)
                            : array(out, depth + 1, e->elements, searched_only);
    }

    bool piece(std::string_view text, json::Value& out) {
        const std::size_t readable =
            text_.size() - static_cast<std::size_t>(text.data() - text_.data());
        auto parsed = parser_.parse(text, readable);
        if (!parsed) return false;
        out = std::move(parsed).value();
        return true;
    }

    // Members of an object whose "{" was read; `depth` counts the object.
    bool object(json::Value& out, std::size_t depth, bool searched_only) {
        json::Object& object = out.emplace_object();
        if (take('}')) return true;
        while (true) {
            skip_space();
            if (pos_ >= text_.size() || text_[pos_] != '"') return false;
            const auto key_end = string_end(pos_);
            if (!key_end) return false;
            json::Value key;
            const std::string_view token = text_.substr(pos_, *key_end - pos_);
            pos_ = *key_end;
            // Only a later value wins for a repeated key; working that out
            // here is left to the whole parse.
            if (!piece(token, key) || !key.is_text() || object.contains(key.as_text()))
                return false;
            if (!take(':')) return false;
            skip_space();
            if (pos_ >= text_.size()) return false;
            json::Value& slot = object.append_null(key.as_text());
            if (!value(slot, depth, searched_only && !read_as_value(key.as_text()))) return false;
            if (take('}')) return true;
            if (!take(',')) return false;
        }
    }

    // Elements of an array whose "[" was read; `depth` counts the array.
    bool array(json::Value& out, std::size_t depth, std::size_t elements, bool searched_only) {
        json::Array& array = out.emplace_array();
        // The search reads an array found inside `depth - 1` containers.
        const bool sequence = searched_only &&
                              depth - 1 <= static_cast<std::size_t>(MAX_WALK_DEPTH) &&
                              elements > MAX_WALKED_ELEMENTS;
        MessageSequence read;
        if (sequence) {
            array.reserve(MAX_WALKED_ELEMENTS);
            read.messages.reserve(elements);
            read.message_of.reserve(MAX_WALKED_ELEMENTS);
        } else {
            array.reserve(elements);
        }
        if (take(']')) return true;
        json::Value dropped;
        while (true) {
            skip_space();
            if (pos_ >= text_.size()) return false;
            if (!sequence) {
                if (!value(array.emplace_back(), depth, searched_only)) return false;
            } else if (array.size() < MAX_WALKED_ELEMENTS) {
                json::Value& kept = array.emplace_back();
                if (!value(kept, depth, true)) return false;
                add(read, kept, true);
            } else {
                // Arrays inside a dropped element must not be registered:
                // their values go with it.
                if (!value(dropped, depth, false)) return false;
                add(read, dropped, false);
                dropped = json::Value();
            }
            if (take(']')) break;
            if (!take(',')) return false;
        }
        if (sequence) out_.sequences.insert_or_assign(array.data(), std::move(read));
        return true;
    }

    static void add(MessageSequence& read, const json::Value& element, bool walked) {
        const auto at = static_cast<std::ptrdiff_t>(read.messages.size());
        std::optional<ChatMessage> message = message_from_event(element, at);
        if (walked) read.message_of.push_back(message ? at : -1);
        if (message) read.messages.push_back(std::move(*message));
    }

    std::string_view text_;
    std::size_t piece_bytes_;
    SearchedDocument& out_;
    std::size_t pos_ = 0;
    json::Parser parser_;
};

}  // namespace

std::optional<SearchedDocument> read_searched_document(std::string_view text,
                                                       std::size_t piece_bytes) {
    if (text.substr(0, 3) == "\xEF\xBB\xBF") return std::nullopt;
    SearchedDocument document;
    Reader reader(text, piece_bytes, document);
    if (!reader.document()) return std::nullopt;
    return document;
}

std::optional<SearchedDocument> read_document_for_search(std::string_view text) {
    if (text.size() > WHOLE_DOCUMENT_BYTES) {
        if (auto document = read_searched_document(text)) return document;
    }
    // A parser of its own per document: the shared one would keep the
    // buffers of a 90 MiB document alive for the rest of the run.
    json::Parser parser;
    auto parsed = parser.parse(text);
    if (!parsed) return std::nullopt;
    SearchedDocument document;
    document.root = std::move(parsed).value();
    return document;
}

}  // namespace qv::discovery::detail
