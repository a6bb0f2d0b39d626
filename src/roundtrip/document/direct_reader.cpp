/*
 * Reads a round-trip document from JSON text in one pass with simdjson's on-demand parser, filling
 * the records as each member is met rather than building a value tree first. DirectReader::run
 * drives read_document, which hands each member to a reader chosen by its index in a member-name
 * table. members() requires each name exactly once, items() walks arrays of records, and free-form
 * objects go through the strict json::Parser and then the structure budget. The node and record
 * counters are shared by every step of one read, so all of them count against a single budget. Any
 * refusal gives nullopt rather than an error, and read_document_directly also turns a thrown
 * exception into nullopt.
 */
#include "roundtrip/document/direct_reader.h"

#include <simdjson.h>

#include <cstring>
#include <exception>
#include <string>
#include <utility>

#include "core/json/parse.h"
#include "core/text/unicode.h"
#include "roundtrip/document/limits.h"

namespace qv::roundtrip {

namespace {

namespace ondemand = simdjson::ondemand;

// True only for simdjson's success code; every simdjson call below is checked through it, so any
// simdjson error becomes a refusal.
bool ok(simdjson::error_code code) { return code == simdjson::SUCCESS; }

// Value of one hexadecimal digit in either case, or -1 for any other character: 'b' gives 11 and
// 'G' gives -1.
int hex_digit(char c) noexcept {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Reads the four hex digits at `at` into one UTF-16 code unit, most significant first: "00e9"
// gives 14*16+9 = 233. False when fewer than four bytes remain or one of them is not a hex digit;
// `unit` may then hold a partial value.
bool read_hex4(std::string_view raw, std::size_t at, char32_t& unit) {
    if (raw.size() < at + 4) return false;
    unit = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        const int digit = hex_digit(raw[at + i]);
        if (digit < 0) return false;
        unit = unit * 16 + static_cast<char32_t>(digit);
    }
    return true;
}

// The text of a string's bytes between its quotes (UTF-8 and control
// characters are checked by simdjson already). False for an escape the
// full reading would refuse, a lone surrogate half above all.
bool unescape(std::string_view raw, std::string& out) {
    // Clearing first lets a caller reuse one string, as the scratch buffer is reused.
    out.clear();
    // The result is never longer than the raw bytes, since every escape shrinks: two bytes become
    // one, six become at most three, twelve become four.
    out.reserve(raw.size());
    std::size_t pos = 0;
    while (pos < raw.size()) {
        // Copies each run up to the next backslash in one append, so plain stretches need no work
        // per character.
        const std::size_t slash = raw.find('\\', pos);
        if (slash == std::string_view::npos) {
            out.append(raw.substr(pos));
            return true;
        }
        out.append(raw.substr(pos, slash - pos));
        // A backslash as the last byte has nothing to escape.
        if (slash + 1 >= raw.size()) return false;
        const char c = raw[slash + 1];
        pos = slash + 2;
        switch (c) {
            case '"':
            case '\\':
            case '/':
                out += c;
                continue;
            case 'b':
                out += '\b';
                continue;
            case 'f':
                out += '\f';
                continue;
            case 'n':
                out += '\n';
                continue;
            case 'r':
                out += '\r';
                continue;
            case 't':
                out += '\t';
                continue;
            case 'u':
                break;
            // Any other escaped letter is not a JSON escape.
            default:
                return false;
        }
        char32_t unit = 0;
        if (!read_hex4(raw, pos, unit)) return false;
        pos += 4;
        // A low surrogate with no high one before it stands alone.
        if (unit >= 0xDC00 && unit <= 0xDFFF) return false;
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            char32_t low = 0;
            if (raw.size() < pos + 6 || raw[pos] != '\\' || raw[pos + 1] != 'u' ||
                !read_hex4(raw, pos + 2, low) || low < 0xDC00 || low > 0xDFFF)
                return false;
            pos += 6;
            unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
        }
        text::append_utf8(unit, out);
    }
    return true;
}

// Member names of the records, each a bit of a mask.
template <std::size_t N>
int member_index(std::string_view key, const std::string_view (&names)[N]) {
    // Linear search; the tables hold at most fourteen names. -1 for a name not in the table, which
    // members() treats as a refusal.
    for (std::size_t i = 0; i < N; ++i) {
        if (names[i] == key) return static_cast<int>(i);
    }
    return -1;
}

// Names stand in the order the readers' switch cases expect: index 0 is content and index 8, the
// default case, is tool_name. Reordering a table without its switch would read a member into the
// wrong field.
constexpr std::string_view MESSAGE_MEMBERS[] = {
    "content", "id", "index", "metadata", "model", "record_uid", "role", "timestamp", "tool_name"};
// Index 1 is messages and the default case, index 13, is workspace_path in read_conversation.
constexpr std::string_view CONVERSATION_MEMBERS[] = {
    "id",         "messages", "metadata",    "model",          "record_uid",
    "schema",     "selected", "source_path", "source_tool_id", "source_tool_name",
    "started_at", "title",    "updated_at",  "workspace_path"};
// Index 0 is conversations and the default case, index 8, is transfers in read_document.
constexpr std::string_view DOCUMENT_MEMBERS[] = {"conversations", "document_id", "extensions",
                                                 "generated_at",  "lossy",       "redacted",
                                                 "schema",        "tools",       "transfers"};

template <std::size_t N>
constexpr std::uint32_t all_of(const std::string_view (&)[N]) {
    // A mask with the low N bits set, one per name: nine names give 0x1FF. N must stay below 32,
    // since shifting a 32-bit value by 32 or more is undefined.
    return (std::uint32_t{1} << N) - 1;
}

// Holds the parser state and the budget counters for one read; nodes_ and records_ are never
// reset, so an instance serves a single run.
class DirectReader {
  public:
    // `readable` becomes an end pointer, so every raw scan is bounded by the bytes that can be
    // read, padding included.
    DirectReader(std::string_view text, std::size_t readable, bool limits)
        : text_(text), end_(text.data() + readable), limits_(limits) {}

    std::optional<RoundTripDocument> run() {
        // Sizes the parser for the whole text and one level beyond json::MAX_DEPTH; a failed
        // allocation is a refusal, not an exception.
        if (!ok(parser_.allocate(text_.size(), json::MAX_DEPTH + 1))) return std::nullopt;
        ondemand::document doc;
        // The third argument gives simdjson the padded capacity, letting it read past the text's
        // end without copying the text.
        if (!ok(parser_
                    .iterate(text_.data(), text_.size(),
                             static_cast<std::size_t>(end_ - text_.data()))
                    .get(doc)))
            return std::nullopt;
        ondemand::object root;
        // The root must be an object; an array or a scalar document is left to the full reading.
        if (!ok(doc.get_object().get(root))) return std::nullopt;
        RoundTripDocument document;
        if (!read_document(root, document)) return std::nullopt;
        // Content after the value.
        const char* trailing = nullptr;
        // A location found after the root has been read means a token is still left, so content
        // follows the value and the document is refused.
        if (doc.current_location().get(trailing) == simdjson::SUCCESS) return std::nullopt;
        // records_ sums the arrays of conversations, messages, tools and transfers, so this total
        // limit can only be checked once everything is read.
        if (limits_ && records_ > MAX_JSON_RECORDS) return std::nullopt;
        return document;
    }

  private:
    // The structure budget, as a yes or no: nothing here needs to know which
    // limit comes first.
    bool node() { return ++nodes_ <= MAX_JSON_NODES || !limits_; }
    // A code point takes at least one byte, so text within the limit in bytes is within it in code
    // points; only longer text is counted code point by code point.
    bool fits(std::string_view text) const {
        return text.size() <= MAX_JSON_STRING_CHARS || !limits_ ||
               text::code_point_length(text) <= MAX_JSON_STRING_CHARS;
    }

    // The name of a member, as it stands between its quotes; one with an
    // escape never matches a record's member and so ends the direct read.
    std::string_view key_of(ondemand::field& field) const {
        // raw() points into the source text just past the opening quote, so the name is taken
        // without unescaping.
        const char* start = field.key().raw();
        // The first quote ends the name; for a name with an escaped quote the bytes before it end
        // in a backslash, which no table name contains.
        const void* quote = std::memchr(start, '"', static_cast<std::size_t>(end_ - start));
        // No quote before the end gives an empty name, which also matches no table entry.
        if (quote == nullptr) return {};
        return {start, static_cast<std::size_t>(static_cast<const char*>(quote) - start)};
    }

    bool text(ondemand::value& value, std::string& out) {
        if (!node()) return false;
        // The token is trimmed of trailing JSON whitespace so that its last byte can be checked as
        // the closing quote.
        std::string_view token = value.raw_json_token();
        while (!token.empty() && (token.back() == ' ' || token.back() == '\t' ||
                                  token.back() == '\n' || token.back() == '\r'))
            token.remove_suffix(1);
        // Only a string token passes: a number, literal, object or array is refused here, before
        // any unescaping.
        if (token.size() < 2 || token.front() != '"' || token.back() != '"') return false;
        ondemand::raw_json_string raw;
        if (!ok(value.get_raw_json_string().get(raw))) return false;
        // The quotes are dropped, the body is unescaped into `out`, and the result is held to the
        // string-length limit.
        return unescape(token.substr(1, token.size() - 2), out) && fits(out);
    }

    // For members that must not be empty, such as the record uids and the document id.
    bool non_empty_text(ondemand::value& value, std::string& out) {
        return text(value, out) && !out.empty();
    }

    // Each scalar read counts one node against the budget before simdjson types it; a value of
    // another kind fails.
    bool boolean(ondemand::value& value, bool& out) {
        return node() && ok(value.get_bool().get(out));
    }

    // A number that is not an integer, or lies outside int64, makes get_int64 fail and so refuses.
    bool whole(ondemand::value& value, std::int64_t& out) {
        return node() && ok(value.get_int64().get(out));
    }

    // Any JSON value, parsed whole by the strict parser and checked against
    // the budget like the full reading checks it.
    bool any(std::string_view raw, json::Value& out, std::size_t depth) {
        // The count of readable bytes from the value's first byte is passed on, since
        // values_.parse takes one as the on-demand parser does.
        const std::size_t readable = static_cast<std::size_t>(end_ - raw.data());
        auto parsed = values_.parse(raw, readable, json::ParseMode::strict);
        if (!parsed) return false;
        out = std::move(parsed).value();
        // The parsed tree is walked again to apply the same node, depth, size and string limits
        // that the on-demand reads apply.
        return within_budget(out, depth);
    }

    // Recursive walk that counts one node per value and refuses at the first limit passed; depth
    // rises by one per nesting, so [[1]] met at depth 5 puts the inner 1 at depth 7. Without
    // limits it accepts at once and counts nothing.
    bool within_budget(const json::Value& value, std::size_t depth) {
        if (!limits_) return true;
        if (!node() || depth > MAX_JSON_DEPTH) return false;
        switch (value.kind()) {
            case json::Kind::text:
                return fits(value.as_text());
            case json::Kind::array: {
                const json::Array& items = value.as_array();
                // The size is checked before the items, so an oversized array fails without its
                // items being walked.
                if (items.size() > MAX_JSON_COLLECTION_ITEMS) return false;
                for (const json::Value& item : items) {
                    if (!within_budget(item, depth + 1)) return false;
                }
                return true;
            }
            case json::Kind::object: {
                const json::Object& object = value.as_object();
                if (object.size() > MAX_JSON_COLLECTION_ITEMS) return false;
                for (const auto& [key, member] : object) {
                    // Object keys are held to the string limit as well as their values.
                    if (!fits(key) || !within_budget(member, depth + 1)) return false;
                }
                return true;
            }
            default:
                return true;
        }
    }

    // Reads a member that must be a JSON object into a json::Object; `depth` is the level the
    // object sits at, as the budget sees it.
    bool object_member(ondemand::value& value, json::Object& out, std::size_t depth) {
        ondemand::object object;
        std::string_view raw;
        if (!ok(value.get_object().get(object)) || !ok(object.raw_json().get(raw))) return false;
        // The empty object skips the second parse but still counts as one node.
        if (raw == "{}") {
            out = json::Object();
            return node();
        }
        json::Value parsed;
        // A value that parses but is not an object is refused.
        if (!any(raw, parsed, depth) || !parsed.is_object()) return false;
        out = std::move(parsed.as_object());
        return true;
    }

    // Reads each member of an object by its place in `names`; every name
    // once, no other.
    template <std::size_t N, class ReadMember>
    bool members(ondemand::value& value, const std::string_view (&names)[N], ReadMember read) {
        ondemand::object object;
        // The object counts as one node before its members are read.
        if (!node() || !ok(value.get_object().get(object))) return false;
        return members(object, names, read);
    }
    template <std::size_t N, class ReadMember>
    bool members(ondemand::object& object, const std::string_view (&names)[N], ReadMember read) {
        // Bit i is set once member i has been read; a name met a second time, or a name outside
        // the table, ends the read.
        std::uint32_t seen = 0;
        for (auto result : object) {
            ondemand::field field;
            if (!ok(std::move(result).get(field))) return false;
            const int i = member_index(key_of(field), names);
            if (i < 0 || (seen & (1u << i)) != 0) return false;
            seen |= 1u << i;
            // read receives the index into `names`, which the callers' switch cases map to fields.
            if (!read(i, field.value())) return false;
        }
        // A missing member leaves its bit clear: a message without tool_name gives 0xFF, not
        // 0x1FF, and is refused.
        return seen == all_of(names);
    }

    // Reads each item of an array of records into a new element of `out`.
    template <class Record, class ReadItem>
    bool items(ondemand::value& value, std::vector<Record>& out, ReadItem read) {
        ondemand::array array;
        // The array counts one node; each item is read by `read`, which appends its record to
        // `out`.
        if (!node() || !ok(value.get_array().get(array))) return false;
        for (auto result : array) {
            ondemand::value item;
            if (!ok(std::move(result).get(item)) || !read(item)) return false;
        }
        // Adds this array's length to the record count that run checks at the end.
        records_ += out.size();
        // Each single array is also held to the limit for one collection.
        return out.size() <= MAX_JSON_COLLECTION_ITEMS || !limits_;
    }

    bool read_message(ondemand::value& value, ChatMessage& m) {
        // A message's metadata is checked at depth 6, one below this level.
        constexpr std::size_t depth = 5;
        // The compact fields are assigned from a text read into the scratch.
        const auto compact = [&](ondemand::value& v, auto& field) {
            if (!text(v, scratch_)) return false;
            field = scratch_;
            return true;
        };
        return members(value, MESSAGE_MEMBERS, [&](int i, ondemand::value& v) {
            switch (i) {
                case 0:
                    return text(v, m.content);
                case 1:
                    return compact(v, m.id);
                case 2:
                    return whole(v, m.index);
                // Metadata is read into a local and moved into the message only on success.
                case 3: {
                    json::Object metadata;
                    if (!object_member(v, metadata, depth + 1)) return false;
                    m.metadata = std::move(metadata);
                    return true;
                }
                case 4:
                    return compact(v, m.model);
                case 5:
                    // A message's record_uid must not be empty.
                    return compact(v, m.record_uid) && !m.record_uid.empty();
                case 6:
                    return compact(v, m.role);
                case 7:
                    return compact(v, m.timestamp);
                default:
                    return compact(v, m.tool_name);
            }
        });
    }

    bool read_conversation(ondemand::value& value, Conversation& c) {
        constexpr std::size_t depth = 3;
        return members(value, CONVERSATION_MEMBERS, [&](int i, ondemand::value& v) {
            switch (i) {
                case 0:
                    return text(v, c.id);
                case 1:
                    // Each message is appended before it is read, so the reader fills it in place;
                    // on failure a partial record stays, but the whole read is refused.
                    return items(v, c.messages, [&](ondemand::value& item) {
                        return read_message(item,
                                            c.messages.emplace_back(ChatMessage{.record_uid = {}}));
                    });
                case 2:
                    return object_member(v, c.metadata, depth + 1);
                case 3:
                    return text(v, c.model);
                case 4:
                    return non_empty_text(v, c.record_uid);
                case 5:
                    // The schema member is not stored; it must equal Conversation::SCHEMA exactly.
                    return text(v, scratch_) && scratch_ == Conversation::SCHEMA;
                case 6:
                    return boolean(v, c.selected);
                case 7:
                    return text(v, c.source_path);
                case 8:
                    return text(v, c.source_tool_id);
                case 9:
                    return text(v, c.source_tool_name);
                case 10:
                    return text(v, c.started_at);
                case 11:
                    return text(v, c.title);
                case 12:
                    return text(v, c.updated_at);
                default:
                    return text(v, c.workspace_path);
            }
        });
    }

    // Tools and transfers are few: each is parsed into a value and taken
    // only when its record gives back exactly that value.
    template <class Record>
    bool read_records(ondemand::value& value, std::vector<Record>& out) {
        // Each item is parsed whole, turned into a record with from_dict and kept only when
        // to_dict gives back an equal value.
        constexpr std::size_t depth = 3;
        return items(value, out, [&](ondemand::value& item) {
            ondemand::object object;
            std::string_view raw;
            json::Value parsed;
            if (!ok(item.get_object().get(object)) || !ok(object.raw_json().get(raw)) ||
                !any(raw, parsed, depth))
                return false;
            Record record = Record::from_dict(parsed);
            // Any difference between the record's value and the parsed one refuses the whole
            // document, leaving it to the full reading.
            if (!(record.to_dict() == parsed)) return false;
            out.push_back(std::move(record));
            return true;
        });
    }

    bool read_document(ondemand::object& root, RoundTripDocument& d) {
        constexpr std::size_t depth = 2;
        // The root counts one node here, since it arrives as an object and takes the overload of
        // members() that counts nothing.
        if (!node()) return false;
        return members(root, DOCUMENT_MEMBERS, [&](int i, ondemand::value& v) {
            switch (i) {
                case 0:
                    return items(v, d.conversations, [&](ondemand::value& item) {
                        return read_conversation(item, d.conversations.emplace_back());
                    });
                case 1:
                    return non_empty_text(v, d.document_id);
                case 2:
                    return object_member(v, d.extensions, depth);
                case 3:
                    return non_empty_text(v, d.generated_at);
                case 4:
                    return boolean(v, d.lossy);
                case 5:
                    return boolean(v, d.redacted);
                case 6:
                    // The schema must equal DOCUMENT_SCHEMA exactly for the direct read to
                    // succeed.
                    return text(v, d.schema) && d.schema == DOCUMENT_SCHEMA;
                case 7:
                    return read_records(v, d.tools);
                default:
                    return read_records(v, d.transfers);
            }
        });
    }

    // The whole text; its size sets the parser's allocation.
    std::string_view text_;
    // One past the last readable byte, padding included; every raw scan stops here.
    const char* end_;
    ondemand::parser parser_;
    // Strict parser for free-form objects and records, reused by every call to any().
    json::Parser values_;
    // Reused buffer for text that is only checked or is assigned to a field afterwards.
    std::string scratch_;
    bool limits_;
    // Values counted so far in the whole read, against MAX_JSON_NODES.
    std::size_t nodes_ = 0;
    // Records of every array read, checked against MAX_JSON_RECORDS at the end of run.
    std::size_t records_ = 0;
};

}  // namespace

std::optional<RoundTripDocument> read_document_directly(std::string_view text,
                                                        std::size_t readable,
                                                        bool structure_limits) {
    // Refuses at once when the buffer lacks simdjson's padding after the text, instead of letting
    // the parser read past it.
    if (readable < text.size() + simdjson::SIMDJSON_PADDING) return std::nullopt;
    try {
        // A fresh reader per call, so every counter starts at zero.
        return DirectReader(text, readable, structure_limits).run();
    } catch (const std::exception&) {
        // Memory or a record's own refusal: the full reading decides.
        return std::nullopt;
    }
}

}  // namespace qv::roundtrip
