/*
 * Writes and reads the discovery cache's binary file. That covers the header, entry heads and
 * trailer that frame the file, and the bodies that hold an entry's conversations. Encoding appends
 * little-endian fixed-width integers, varints (7 bits per byte, high bit set while more bytes
 * follow), length-prefixed texts and tagged JSON values to a caller's string. Reading goes through
 * Reader, which turns any overrun or invalid UTF-8 into a lasting failure that yields zeros and
 * empty views, so a decoder can read a whole record and check ok() once. read_entries only frames
 * the file and leaves each body as a view into it; decode builds conversations from a body only
 * when asked. The order of reads in BodyDecoder must match the order of appends in encode.
 */
#include "discovery/cache/cache_file.h"

#include <cmath>
#include <cstring>
#include <utility>

#include "core/text/unicode.h"

namespace qv::discovery::cache_file {

namespace {

// How a message's metadata is kept: nearly always none or the event type
// alone, which need no JSON.
enum MetadataForm : unsigned char { NO_METADATA = 0, EVENT_TYPE = 1, OBJECT_METADATA = 2 };
// A record uid: its 16 bytes, or any other text as it is.
enum UidForm : unsigned char { UID_BYTES = 0, UID_TEXT = 1 };

// Writes the low `bytes` bytes of value, least significant first: 0x0102 with bytes = 4 gives 02
// 01 00 00.
void append_fixed(std::string& out, std::uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

// Seven bits per byte, low bits first, high bit set on every byte but the last. For example, 300
// gives 0xAC 0x02: the low seven bits 0x2C with the high bit, then 300 >> 7 = 2. Values below 128
// take a single byte.
void append_varint(std::string& out, std::uint64_t value) {
    while (value >= 0x80) {
        out += static_cast<char>((value & 0x7F) | 0x80);
        value >>= 7;
    }
    out += static_cast<char>(value);
}

// A text is its byte length as a varint, then its bytes unchanged; no terminator and no escaping.
void append_text(std::string& out, std::string_view text) {
    append_varint(out, text.size());
    out += text;
}

// JSON values in a form of their own: a tag, then the value.
enum ValueTag : unsigned char {
    // These tag numbers are stored in bodies, so renumbering any of them changes the form that
    // CACHE_VERSION names.
    NULL_VALUE = 0,
    FALSE_VALUE = 1,
    TRUE_VALUE = 2,
    INTEGER = 3,
    WIDE_INTEGER = 4,  // beyond 64 bits: its decimal digits
    FLOAT = 5,
    TEXT = 6,
    ARRAY = 7,
    OBJECT = 8,
};
// Deeper values are refused when read: a little beyond the nesting that
// records may hold (json::check_json_compatible), so that whatever is
// stored reads back.
constexpr int MAX_DEPTH = 520;

// Maps signed values onto unsigned ones so that small magnitudes stay small varints: 0→0, -1→1,
// 1→2, -2→3. The arithmetic shift by 63 gives all ones for a negative value and zero otherwise.
std::uint64_t zigzag(std::int64_t value) {
    return (static_cast<std::uint64_t>(value) << 1) ^ static_cast<std::uint64_t>(value >> 63);
}

// Inverse of zigzag: the low bit says negative, so 3 gives 1 ^ -1 = -2, and 2 gives 1.
std::int64_t unzigzag(std::uint64_t value) {
    return static_cast<std::int64_t>(value >> 1) ^ -static_cast<std::int64_t>(value & 1);
}

// Declared ahead because values and members recurse into each other through nested objects.
void append_members(std::string& out, const json::Object& object);

void append_value(std::string& out, const json::Value& value) {
    switch (value.kind()) {
        case json::Kind::null:
            out += static_cast<char>(NULL_VALUE);
            break;
        case json::Kind::boolean:
            out += static_cast<char>(value.as_bool() ? TRUE_VALUE : FALSE_VALUE);
            break;
        case json::Kind::integer:
            // Integers that do not fit in 64 bits keep their decimal digits as text; all others go
            // as a zigzag varint.
            if (value.is_big_int()) {
                out += static_cast<char>(WIDE_INTEGER);
                append_text(out, value.big_int_digits());
            } else {
                out += static_cast<char>(INTEGER);
                append_varint(out, zigzag(value.as_int()));
            }
            break;
        case json::Kind::floating: {
            out += static_cast<char>(FLOAT);
            std::uint64_t bits = 0;
            const double d = value.as_float();
            // The double's bit pattern is copied as 8 raw bytes, so the value reads back bit for
            // bit; memcpy avoids an aliasing cast.
            std::memcpy(&bits, &d, sizeof bits);
            append_fixed(out, bits, 8);
            break;
        }
        case json::Kind::text:
            out += static_cast<char>(TEXT);
            append_text(out, value.as_text());
            break;
        case json::Kind::array:
            out += static_cast<char>(ARRAY);
            // Arrays give their item count first, so the reader knows how many tagged values
            // follow.
            append_varint(out, value.as_array().size());
            for (const json::Value& item : value.as_array()) append_value(out, item);
            break;
        case json::Kind::object:
            out += static_cast<char>(OBJECT);
            append_members(out, value.as_object());
            break;
    }
}

void append_members(std::string& out, const json::Object& object) {
    // Member count, then each key as text followed by its tagged value, in the object's own
    // iteration order.
    append_varint(out, object.size());
    for (const auto& [key, value] : object) {
        append_text(out, key);
        append_value(out, value);
    }
}

void append_metadata(std::string& out, const MessageMetadata& metadata) {
    // The three forms are tried from the cheapest. Only a single text member keyed "event_type"
    // qualifies for EVENT_TYPE; a non-text event_type, or any extra member, falls to the full
    // object form.
    if (metadata.empty()) {
        out += static_cast<char>(NO_METADATA);
    } else if (metadata.size() == 1 && metadata.key_at(0) == "event_type" &&
               metadata.value_at(0).is_text()) {
        out += static_cast<char>(EVENT_TYPE);
        append_text(out, metadata.value_at(0).as_text());
    } else {
        out += static_cast<char>(OBJECT_METADATA);
        append_members(out, metadata.object());
    }
}

void append_uid(std::string& out, const RecordUid& uid) {
    unsigned char bytes[16];
    // copy_bytes decides the form: a uid that yields 16 bytes is stored raw, and any other is
    // stored as its text.
    if (uid.copy_bytes(bytes)) {
        out += static_cast<char>(UID_BYTES);
        out.append(reinterpret_cast<const char*>(bytes), sizeof bytes);
    } else {
        out += static_cast<char>(UID_TEXT);
        std::string text;
        uid.append_to(text);
        append_text(out, text);
    }
}

// Decoded texts become views and strings that are used as UTF-8, so each one is checked here.
bool is_valid_text(std::string_view text) noexcept {
    // Most texts are short and ASCII: checked here without a call.
    if (text.size() <= 32) {
        bool ascii = true;
        for (const char c : text) ascii &= static_cast<unsigned char>(c) < 0x80;
        if (ascii) return true;
    }
    return text::is_valid_utf8(text);
}

// Reads a file or a body front to back; any read past the end, or a text
// that is not UTF-8, marks it damaged, after which every read gives zero.
class Reader {
  public:
    explicit Reader(std::string_view bytes) : bytes_(bytes) {}

    bool ok() const noexcept { return ok_; }
    bool at_end() const noexcept { return pos_ == bytes_.size(); }
    std::size_t left() const noexcept { return bytes_.size() - pos_; }

    std::string_view raw(std::size_t n) {
        // A failed read returns the empty view from fail(), so callers that go on reading get
        // empty texts and zero numbers rather than stray bytes.
        if (!ok_ || n > left()) return fail();
        const std::string_view out = bytes_.substr(pos_, n);
        pos_ += n;
        return out;
    }

    // Little-endian read of up to 8 bytes. After a failure b is empty and the result is 0.
    std::uint64_t fixed(int bytes) {
        const std::string_view b = raw(static_cast<std::size_t>(bytes));
        std::uint64_t value = 0;
        for (std::size_t i = 0; i < b.size(); ++i)
            value |= std::uint64_t{static_cast<unsigned char>(b[i])} << (8 * i);
        return value;
    }

    std::uint64_t varint() {
        std::uint64_t value = 0;
        // At most ten bytes are read, for shifts 0, 7, …, 63. Running out of input, or a tenth
        // byte that still has its high bit set, fails the reader.
        for (int shift = 0; ok_ && shift < 64; shift += 7) {
            if (pos_ >= bytes_.size()) break;
            const auto byte = static_cast<unsigned char>(bytes_[pos_++]);
            value |= std::uint64_t{byte & 0x7Fu} << shift;
            if ((byte & 0x80) == 0) return value;
        }
        fail();
        return 0;
    }

    unsigned char byte() {
        const std::string_view b = raw(1);
        return b.empty() ? 0 : static_cast<unsigned char>(b[0]);
    }

    std::string_view text() {
        const std::uint64_t n = varint();
        // The length is checked as a 64-bit value before it is narrowed to size_t, so a huge
        // damaged length cannot wrap into a small one.
        if (n > left()) return fail();
        const std::string_view out = raw(static_cast<std::size_t>(n));
        if (!is_valid_text(out)) return fail();
        return out;
    }

    // Moving pos_ to the end makes left() zero and at_end() true. Every later bounds check then
    // fails too, and the failure cannot be undone.
    std::string_view fail() noexcept {
        ok_ = false;
        pos_ = bytes_.size();
        return {};
    }

  private:
    std::string_view bytes_;
    std::size_t pos_ = 0;
    bool ok_ = true;
};

// Builds the records of one body.
class BodyDecoder {
  public:
    explicit BodyDecoder(std::string_view body) : in_(body) {}

    std::optional<std::vector<Conversation>> decode() {
        // The count bound below also keeps reserve() from asking for a huge vector when the count
        // is damaged.
        const std::uint64_t count = in_.varint();
        // Each conversation takes at least a byte per field.
        if (count > in_.left()) return std::nullopt;
        std::vector<Conversation> out;
        out.reserve(static_cast<std::size_t>(count));
        for (std::uint64_t i = 0; i < count && in_.ok(); ++i) {
            std::optional<Conversation> c = conversation();
            if (!c) return std::nullopt;
            out.push_back(std::move(*c));
        }
        // A body must be used up exactly: trailing bytes after the last conversation count as
        // damage, like a short read.
        if (!in_.ok() || !in_.at_end()) return std::nullopt;
        return out;
    }

  private:
    // The last value of an interned field: a session's messages mostly
    // repeat their role and model, found again without the pool's lookup.
    struct LastInterned {
        // A view into the body being decoded, so it stays valid only as long as that body does;
        // the interned value is rebuilt only when the text changes.
        std::string_view text;
        InternedText value;

        const InternedText& get(std::string_view t) {
            if (t != text) {
                value = InternedText(t);
                text = t;
            }
            return value;
        }
    };

    std::optional<Conversation> conversation() {
        // Fields are read in exactly the order encode() appends them. A failure part-way leaves
        // empty strings, which the ok() check below rejects.
        std::string id(in_.text());
        std::string title(in_.text());
        std::string source_tool_id(in_.text());
        std::string source_tool_name(in_.text());
        std::string started_at(in_.text());
        std::string updated_at(in_.text());
        std::string workspace_path(in_.text());
        std::string source_path(in_.text());
        std::string model(in_.text());
        std::optional<json::Object> metadata = members(0);
        const unsigned char selected = in_.byte();
        std::string record_uid(in_.text());
        const std::uint64_t count = in_.varint();
        // The selected flag is written as 0 or 1 only; any other byte marks the body damaged.
        if (!metadata || selected > 1 || count > in_.left() || !in_.ok()) return std::nullopt;
        std::vector<ChatMessage> messages;
        messages.reserve(static_cast<std::size_t>(count));
        for (std::uint64_t i = 0; i < count; ++i) {
            std::optional<ChatMessage> m = message();
            if (!m) return std::nullopt;
            messages.push_back(std::move(*m));
        }
        return Conversation{.id = std::move(id),
                            .title = std::move(title),
                            .source_tool_id = std::move(source_tool_id),
                            .source_tool_name = std::move(source_tool_name),
                            .messages = std::move(messages),
                            .started_at = std::move(started_at),
                            .updated_at = std::move(updated_at),
                            .workspace_path = std::move(workspace_path),
                            .source_path = std::move(source_path),
                            .model = std::move(model),
                            .metadata = std::move(*metadata),
                            .selected = selected == 1,
                            .record_uid = std::move(record_uid)};
    }

    // Every member given, so that no fresh uid is drawn only to be replaced.
    std::optional<ChatMessage> message() {
        // Each read is in the order encode() writes a message: index, role, content, timestamp,
        // model, tool name, metadata, id, uid.
        const std::int64_t index = unzigzag(in_.varint());
        const InternedText& role = role_.get(in_.text());
        const std::string_view content = in_.text();
        const std::string_view timestamp = in_.text();
        const InternedText& model = model_.get(in_.text());
        const InternedText& tool_name = tool_name_.get(in_.text());
        std::optional<MessageMetadata> metadata = message_metadata();
        const std::string_view id = in_.text();
        RecordUid record_uid;
        // Earlier text reads may have failed quietly, so in_.ok() is checked last, after every
        // field has been read.
        if (!metadata || !uid(record_uid) || !in_.ok()) return std::nullopt;
        return ChatMessage{.index = index,
                           .role = role,
                           .content = std::string(content),
                           .timestamp = timestamp,
                           .model = model,
                           .tool_name = tool_name,
                           .metadata = std::move(*metadata),
                           .id = id,
                           .record_uid = std::move(record_uid)};
    }

    bool uid(RecordUid& out) {
        switch (in_.byte()) {
            case UID_BYTES: {
                const std::string_view raw = in_.raw(16);
                // raw() returns an empty view when fewer than 16 bytes remain, so a cut-off uid is
                // refused here.
                if (raw.size() != 16) return false;
                unsigned char bytes[16];
                std::memcpy(bytes, raw.data(), sizeof bytes);
                out = RecordUid::from_bytes(bytes);
                return true;
            }
            case UID_TEXT:
                out = RecordUid(in_.text());
                return in_.ok();
            default:
                return false;
        }
    }

    std::optional<MessageMetadata> message_metadata() {
        switch (in_.byte()) {
            case NO_METADATA:
                return MessageMetadata();
            case EVENT_TYPE:
                return MessageMetadata::event_type(in_.text());
            case OBJECT_METADATA: {
                std::optional<json::Object> object = members(0);
                // append_metadata writes NO_METADATA for empty metadata, so an empty object in
                // this form is not something encode() makes and is refused.
                if (!object || object->empty()) return std::nullopt;
                return MessageMetadata(std::move(*object));
            }
            default:
                return std::nullopt;
        }
    }

    std::optional<json::Object> members(int depth) {
        const std::uint64_t count = in_.varint();
        // Each member takes at least two bytes.
        if (count > in_.left() / 2 || depth > MAX_DEPTH) return std::nullopt;
        json::Object object;
        object.reserve(static_cast<std::size_t>(count));
        for (std::uint64_t i = 0; i < count; ++i) {
            std::string key(in_.text());
            std::optional<json::Value> item = value(depth + 1);
            // insert_new refuses a key the object already holds, so a body with duplicate keys is
            // treated as damaged.
            if (!item || !in_.ok() || !object.insert_new(std::move(key), std::move(*item)))
                return std::nullopt;
        }
        return object;
    }

    std::optional<json::Value> value(int depth) {
        // After a failure byte() returns 0, which is NULL_VALUE. A damaged array therefore fills
        // out with nulls, up to its already bounded count, and the in_.ok() checks of the callers
        // reject it.
        switch (in_.byte()) {
            case NULL_VALUE:
                return json::Value();
            case FALSE_VALUE:
                return json::Value(false);
            case TRUE_VALUE:
                return json::Value(true);
            case INTEGER:
                return json::Value(unzigzag(in_.varint()));
            case WIDE_INTEGER:
                return json::Value::integer_from_digits(in_.text());
            case FLOAT: {
                const std::uint64_t bits = in_.fixed(8);
                double d = 0;
                std::memcpy(&d, &bits, sizeof d);
                // NaN and infinities are refused, since the values being rebuilt are JSON values.
                if (!std::isfinite(d)) return std::nullopt;
                return json::Value(d);
            }
            case TEXT:
                return json::Value(in_.text());
            case ARRAY: {
                const std::uint64_t count = in_.varint();
                // Each item takes at least its tag byte, so a count above the bytes left cannot be
                // genuine.
                if (count > in_.left() || depth > MAX_DEPTH) return std::nullopt;
                json::Array items;
                items.reserve(static_cast<std::size_t>(count));
                for (std::uint64_t i = 0; i < count; ++i) {
                    std::optional<json::Value> item = value(depth + 1);
                    if (!item) return std::nullopt;
                    items.push_back(std::move(*item));
                }
                return json::Value(std::move(items));
            }
            case OBJECT: {
                // The depth is passed on unchanged; members() itself adds one for the values it
                // holds.
                std::optional<json::Object> object = members(depth);
                if (!object) return std::nullopt;
                return json::Value(std::move(*object));
            }
            default:
                return std::nullopt;
        }
    }

    Reader in_;
    LastInterned role_;
    LastInterned model_;
    LastInterned tool_name_;
};

}  // namespace

std::string header() {
    // MAGIC's 8 bytes plus the 4-byte version make the HEADER_BYTES that read_entries expects.
    std::string out(MAGIC);
    append_fixed(out, CACHE_VERSION, 4);
    return out;
}

void append_entry_head(std::string& out, std::string_view key, const Status& status, bool cached,
                       std::size_t body_bytes) {
    // The key length is stored in 4 bytes. With the four status values, the cached byte and the
    // body length, the head takes ENTRY_OVERHEAD = 45 bytes plus the key.
    append_fixed(out, key.size(), 4);
    out += key;
    for (const std::int64_t value :
         {status.mtime_ns, status.size, status.max_file_bytes, status.parser_version})
        append_fixed(out, static_cast<std::uint64_t>(value), 8);
    out += static_cast<char>(cached ? 1 : 0);
    append_fixed(out, body_bytes, 8);
}

std::string trailer(std::uint64_t entries) {
    // The number of entries written, which read_entries compares with the number it finds.
    std::string out(END_MARK);
    append_fixed(out, entries, 8);
    return out;
}

std::optional<std::vector<StoredEntry>> read_entries(std::string_view bytes) {
    // A file of only a header and trailer (12 + 16 = 28 bytes) holds no entries; anything shorter
    // cannot even hold those.
    if (bytes.size() < HEADER_BYTES + TRAILER_BYTES) return std::nullopt;
    Reader head(bytes.substr(0, HEADER_BYTES));
    if (head.raw(MAGIC.size()) != MAGIC || head.fixed(4) != CACHE_VERSION) return std::nullopt;
    // Three readers split the file, so a damaged length in the entries can never run into the
    // trailer's bytes.
    Reader in(bytes.substr(HEADER_BYTES, bytes.size() - HEADER_BYTES - TRAILER_BYTES));
    std::vector<StoredEntry> entries;
    while (in.ok() && !in.at_end()) {
        StoredEntry entry;
        // Key and body are views into `bytes`, so the entries are valid only while the caller
        // keeps those bytes alive.
        entry.key = in.raw(static_cast<std::size_t>(in.fixed(4)));
        entry.status.mtime_ns = static_cast<std::int64_t>(in.fixed(8));
        entry.status.size = static_cast<std::int64_t>(in.fixed(8));
        entry.status.max_file_bytes = static_cast<std::int64_t>(in.fixed(8));
        entry.status.parser_version = static_cast<std::int64_t>(in.fixed(8));
        const unsigned char cached = in.byte();
        const std::uint64_t body_bytes = in.fixed(8);
        // A head is refused when the cached byte is neither 0 nor 1, when an uncached entry claims
        // a body, or when the body length runs past the bytes left.
        if (cached > 1 || (cached == 0 && body_bytes != 0) || body_bytes > in.left()) {
            return std::nullopt;
        }
        entry.cached = cached == 1;
        entry.body = in.raw(static_cast<std::size_t>(body_bytes));
        if (!in.ok()) return std::nullopt;
        entries.push_back(entry);
    }
    if (!in.ok()) return std::nullopt;
    Reader tail(bytes.substr(bytes.size() - TRAILER_BYTES));
    // The trailer's mark and count must match exactly. A file cut short, or one with entries
    // missing, fails here even when every entry before it read cleanly.
    if (tail.raw(END_MARK.size()) != END_MARK || tail.fixed(8) != entries.size())
        return std::nullopt;
    return entries;
}

void encode(std::span<const Conversation> conversations, std::string& out) {
    // Appends to `out` without clearing it, so a caller can build a body after other bytes.
    append_varint(out, conversations.size());
    for (const Conversation& c : conversations) {
        // The nine conversation texts go first, in the order BodyDecoder::conversation reads them;
        // record_uid follows the metadata and selected flag.
        for (const std::string* text :
             {&c.id, &c.title, &c.source_tool_id, &c.source_tool_name, &c.started_at, &c.updated_at,
              &c.workspace_path, &c.source_path, &c.model})
            append_text(out, *text);
        append_members(out, c.metadata);
        out += static_cast<char>(c.selected ? 1 : 0);
        append_text(out, c.record_uid);
        append_varint(out, c.messages.size());
        for (const ChatMessage& m : c.messages) {
            append_varint(out, zigzag(m.index));
            append_text(out, m.role);
            append_text(out, m.content);
            append_text(out, m.timestamp);
            append_text(out, m.model);
            append_text(out, m.tool_name);
            append_metadata(out, m.metadata);
            append_text(out, m.id);
            append_uid(out, m.record_uid);
        }
    }
}

std::size_t body_size_hint(std::span<const Conversation> conversations) noexcept {
    // Per field: a length of up to three bytes; per message besides its
    // texts: index, metadata form, uid and their lengths.
    constexpr std::size_t FIELD = 3;
    constexpr std::size_t MESSAGE = 32;
    constexpr std::size_t METADATA = 64;
    // The 16 starts the total with room for the conversation count's varint and a little slack.
    std::size_t total = 16;
    for (const Conversation& c : conversations) {
        for (const std::string* text :
             {&c.id, &c.title, &c.source_tool_id, &c.source_tool_name, &c.started_at, &c.updated_at,
              &c.workspace_path, &c.source_path, &c.model, &c.record_uid})
            total += FIELD + text->size();
        // Metadata sizes are not measured, only allowed for: 64 bytes per member plus 64 for the
        // object itself. A conversation with empty texts, no metadata and one message of empty
        // texts gives 16 + 30 + 64 + 32 + 18 = 160.
        total += METADATA * (1 + c.metadata.size());
        for (const ChatMessage& m : c.messages) {
            total += MESSAGE + 6 * FIELD + m.role.size() + m.content.size() + m.timestamp.size() +
                     m.model.size() + m.tool_name.size() + m.id.size();
            if (!m.metadata.empty()) total += METADATA * m.metadata.size();
        }
    }
    return total;
}

std::optional<std::vector<Conversation>> decode(std::string_view body) {
    // Each call builds its own decoder, with its own reader and interning state, over the caller's
    // body.
    return BodyDecoder(body).decode();
}

std::optional<std::size_t> conversation_count(std::string_view body) {
    Reader in(body);
    // Reads only the leading varint, so it is cheap but says nothing about the rest of the body.
    const std::uint64_t count = in.varint();
    // As decode() checks it: each conversation takes at least a byte per field.
    if (!in.ok() || count > in.left()) return std::nullopt;
    return static_cast<std::size_t>(count);
}

}  // namespace qv::discovery::cache_file
