#include "core/json/parse.h"

#include <simdjson.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "core/json/dom.h"
#include "core/json/exact_parse.h"

namespace qv::json {

namespace {

namespace ondemand = simdjson::ondemand;

// Keys of one object are nearly always distinct. A 64-bit set of cheap key
// signatures rules most of them out as repeats without comparing strings;
// only a signature seen before costs a lookup.
std::uint64_t key_bit(std::string_view key) noexcept {
    const unsigned last = key.empty() ? 0u : static_cast<unsigned char>(key.back());
    return std::uint64_t{1} << ((key.size() * 7 + last) & 63u);
}

// What both builders share: the mode and where a member of an object under
// construction goes. A builder only tells whether simdjson could read the
// text; when it could not, the exact reader reads it again, either because
// simdjson cannot hold what the text says (a wide integer, a lone surrogate
// escape) or to say what is wrong and where.
class BuilderBase {
  public:
    explicit BuilderBase(ParseMode mode) : strict_(mode == ParseMode::strict) {}

    static bool ok(simdjson::error_code code) { return code == simdjson::SUCCESS; }

  protected:
    // A repeated key keeps its first position and takes the later value,
    // unless the mode refuses repeats. Null when the build must stop.
    Value* member_slot(Object& object, std::string_view key, std::uint64_t& seen) {
        const std::uint64_t bit = key_bit(key);
        Value* slot = (seen & bit) != 0 ? object.find(key) : nullptr;
        seen |= bit;
        if (slot == nullptr) return &object.append_null(key);
        if (strict_) return nullptr;
        *slot = Value();
        return slot;
    }

    static bool fail() { return false; }

    bool strict_;
};

// Copies a document simdjson has fully parsed into its tape. Containers know
// their sizes there, so every vector is allocated once at its final size.
class TapeBuilder : public BuilderBase {
  public:
    using BuilderBase::BuilderBase;

    bool value(simdjson::dom::element source, Value& out, std::size_t depth) {
        namespace dom = simdjson::dom;
        switch (source.type()) {
            case dom::element_type::ARRAY: {
                if (depth > MAX_DEPTH) return fail();
                const dom::array items = source.get_array().value_unsafe();
                Array& array = out.emplace_array();
                array.reserve(items.size());
                for (dom::element item : items) {
                    if (!value(item, array.emplace_back(), depth + 1)) return false;
                }
                return true;
            }
            case dom::element_type::OBJECT: {
                if (depth > MAX_DEPTH) return fail();
                const dom::object fields = source.get_object().value_unsafe();
                Object& object = out.emplace_object();
                object.reserve(fields.size());
                std::uint64_t seen = 0;
                for (dom::key_value_pair field : fields) {
                    Value* slot = member_slot(object, field.key, seen);
                    if (slot == nullptr || !value(field.value, *slot, depth + 1)) return false;
                }
                return true;
            }
            case dom::element_type::STRING:
                out.emplace_text(source.get_string().value_unsafe());
                return true;
            case dom::element_type::INT64:
                out = Value(source.get_int64().value_unsafe());
                return true;
            case dom::element_type::UINT64:
                // Above the signed range: kept as its digits.
                out = Value(source.get_uint64().value_unsafe());
                return true;
            case dom::element_type::DOUBLE:
                out = Value(source.get_double().value_unsafe());
                return true;
            case dom::element_type::BOOL:
                out = Value(source.get_bool().value_unsafe());
                return true;
            case dom::element_type::NULL_VALUE:
                out = Value();
                return true;
        }
        return fail();
    }
};

// Walks simdjson's on-demand iterator once, building our values in place.
// Visiting every value is what makes on-demand parsing validate the whole
// text, so nothing is skipped even where a repeated key is overwritten.
class StreamBuilder : public BuilderBase {
  public:
    StreamBuilder(ParseMode mode, std::vector<std::size_t>& hints)
        : BuilderBase(mode), hints_(hints) {}

    bool document(ondemand::document& doc, Value& out) {
        ondemand::json_type type{};
        if (!ok(doc.type().get(type))) return false;
        if (type == ondemand::json_type::array || type == ondemand::json_type::object) {
            ondemand::value root;
            return ok(doc.get_value().get(root)) && value(root, out, 1);
        }
        switch (type) {
            case ondemand::json_type::string: {
                std::string_view text;
                if (!ok(doc.get_string().get(text))) return false;
                out = Value(text);
                return true;
            }
            case ondemand::json_type::boolean: {
                bool b = false;
                if (!ok(doc.get_bool().get(b))) return false;
                out = Value(b);
                return true;
            }
            case ondemand::json_type::null: {
                bool is_null = false;
                if (!ok(doc.is_null().get(is_null))) return false;
                if (!is_null) return fail();
                out = Value();
                return true;
            }
            case ondemand::json_type::number: {
                ondemand::number_type number_type{};
                if (!ok(doc.get_number_type().get(number_type))) return false;
                return number(number_type, doc, out);
            }
            default:
                return fail();
        }
    }

  private:
    template <class Source>
    bool number(ondemand::number_type type, Source& source, Value& out) {
        switch (type) {
            case ondemand::number_type::signed_integer: {
                std::int64_t i = 0;
                if (!ok(source.get_int64().get(i))) return false;
                out = Value(i);
                return true;
            }
            case ondemand::number_type::unsigned_integer: {
                std::uint64_t u = 0;
                if (!ok(source.get_uint64().get(u))) return false;
                out = Value(u);
                return true;
            }
            default: {
                double d = 0;
                if (!ok(source.get_double().get(d))) return false;
                out = Value(d);
                return true;
            }
        }
    }

    // Most strings hold no escape. Their bytes between the quotes are the
    // value (the input is validated as UTF-8 and for control characters
    // already), so they are copied once, straight from the input, instead of
    // being unescaped into the parser's buffer first.
    bool string(ondemand::value& source, Value& out) {
        std::string_view token = source.raw_json_token();
        while (!token.empty() && (token.back() == ' ' || token.back() == '\t' ||
                                  token.back() == '\n' || token.back() == '\r')) {
            token.remove_suffix(1);
        }
        if (token.size() >= 2 && token.front() == '"' && token.back() == '"' &&
            token.find('\\') == std::string_view::npos) {
            simdjson::ondemand::raw_json_string raw;
            if (!ok(source.get_raw_json_string().get(raw))) return false;
            out.emplace_text(token.substr(1, token.size() - 2));
            return true;
        }
        std::string_view text;
        if (!ok(source.get_string().get(text))) return false;
        out.emplace_text(text);
        return true;
    }

    bool value(ondemand::value& source, Value& out, std::size_t depth) {
        ondemand::json_type type{};
        if (!ok(source.type().get(type))) return false;
        switch (type) {
            case ondemand::json_type::array: {
                if (depth > MAX_DEPTH) return fail();
                ondemand::array items;
                if (!ok(source.get_array().get(items))) return false;
                Array& array = out.emplace_array();
                array.reserve(size_hint(depth));
                for (auto item : items) {
                    ondemand::value element;
                    if (!ok(item.get(element)) || !value(element, array.emplace_back(), depth + 1))
                        return false;
                }
                remember_size(depth, array.size());
                return true;
            }
            case ondemand::json_type::object: {
                if (depth > MAX_DEPTH) return fail();
                ondemand::object fields;
                if (!ok(source.get_object().get(fields))) return false;
                Object& object = out.emplace_object();
                object.reserve(size_hint(depth));
                std::uint64_t seen = 0;
                for (auto field : fields) {
                    std::string_view key;
                    if (!ok(field.unescaped_key().get(key))) return false;
                    Value* slot = member_slot(object, key, seen);
                    if (slot == nullptr) return false;
                    ondemand::value member;
                    if (!ok(field.value().get(member)) || !value(member, *slot, depth + 1))
                        return false;
                }
                remember_size(depth, object.size());
                return true;
            }
            case ondemand::json_type::string:
                return string(source, out);
            case ondemand::json_type::number: {
                ondemand::number_type number_type{};
                if (!ok(source.get_number_type().get(number_type))) return false;
                return number(number_type, source, out);
            }
            case ondemand::json_type::boolean: {
                bool b = false;
                if (!ok(source.get_bool().get(b))) return false;
                out = Value(b);
                return true;
            }
            case ondemand::json_type::null: {
                bool is_null = false;
                if (!ok(source.is_null().get(is_null))) return false;
                if (!is_null) return fail();
                out = Value();
                return true;
            }
        }
        return fail();
    }

    // On-demand parsing cannot tell a container's size up front. Records of
    // one file tend to share their shape, so the size last seen at the same
    // depth is a good first reservation and spares most regrowth.
    std::size_t size_hint(std::size_t depth) const {
        return depth < hints_.size() ? hints_[depth] : 0;
    }
    void remember_size(std::size_t depth, std::size_t size) {
        if (depth >= hints_.size()) hints_.resize(depth + 1, 0);
        hints_[depth] = std::min<std::size_t>(size, 64);
    }

    std::vector<std::size_t>& hints_;
};

}  // namespace

struct Parser::Impl {
    simdjson::dom::parser tape;
    ondemand::parser stream;
    std::vector<std::size_t> size_hints;  // kept across inputs: lines of one file share a shape
    std::unique_ptr<char[]> buffer;
    std::size_t capacity = 0;

    Impl() {
        // Nesting past MAX_DEPTH is refused, which keeps every later
        // recursive walk over values bounded.
        [[maybe_unused]] auto code = tape.allocate(1 << 16, MAX_DEPTH + 1);
        code = stream.allocate(1 << 16, MAX_DEPTH + 1);
    }

    // Null when simdjson could not read the text.
    std::optional<Value> parse_tape(std::string_view padded, ParseMode mode) {
        simdjson::dom::element root;
        TapeBuilder builder(mode);
        if (!builder.ok(tape.parse(padded.data(), padded.size(), false).get(root)))
            return std::nullopt;
        Value value;
        if (!builder.value(root, value, 1)) return std::nullopt;
        return value;
    }

    std::optional<Value> parse_stream(std::string_view padded, ParseMode mode) {
        if (stream.capacity() < padded.size()) {
            const auto code = stream.allocate(padded.size(), MAX_DEPTH + 1);
            if (code != simdjson::SUCCESS) return std::nullopt;
        }
        ondemand::document doc;
        const auto code =
            stream.iterate(padded.data(), padded.size(), padded.size() + simdjson::SIMDJSON_PADDING)
                .get(doc);
        if (code != simdjson::SUCCESS) return std::nullopt;
        StreamBuilder builder(mode, size_hints);
        Value value;
        if (!builder.document(doc, value)) return std::nullopt;
        const char* trailing = nullptr;
        // Content after the value.
        if (doc.current_location().get(trailing) == simdjson::SUCCESS) return std::nullopt;
        return value;
    }

    std::string_view pad(std::string_view text) {
        const std::size_t needed = text.size() + simdjson::SIMDJSON_PADDING;
        if (needed > capacity) {
            capacity = needed + needed / 4;
            buffer.reset(new char[capacity]);
        }
        std::memcpy(buffer.get(), text.data(), text.size());
        std::memset(buffer.get() + text.size(), 0, simdjson::SIMDJSON_PADDING);
        return {buffer.get(), text.size()};
    }
};

Parser::Parser() : impl_(std::make_unique<Impl>()) {}
Parser::~Parser() = default;

const std::size_t Parser::PADDING = simdjson::SIMDJSON_PADDING;
const std::size_t Parser::TAPE_LIMIT = std::size_t{8} << 20;

Result<Value> Parser::parse(std::string_view text, ParseMode mode) {
    return parse(text, text.size(), ParseOptions{.mode = mode});
}

Result<Value> Parser::parse(std::string_view text, std::size_t readable, ParseMode mode) {
    return parse(text, readable, ParseOptions{.mode = mode});
}

Result<Value> Parser::parse(std::string_view text, const ParseOptions& options) {
    return parse(text, text.size(), options);
}

Result<Value> Parser::parse(std::string_view text, std::size_t readable,
                            const ParseOptions& options) {
    if (text.size() >= 3 && std::memcmp(text.data(), "\xEF\xBB\xBF", 3) == 0) {
        return Failure{"byte-order mark before the JSON value", 0};
    }
    const std::string_view padded = readable >= text.size() + PADDING ? text : impl_->pad(text);
    std::optional<Value> value = text.size() <= TAPE_LIMIT
                                     ? impl_->parse_tape(padded, options.mode)
                                     : impl_->parse_stream(padded, options.mode);
    if (value) return std::move(*value);
    return detail::parse_exact(text, options);
}

Value value_of(simdjson::dom::element element) {
    TapeBuilder builder(ParseMode::forgiving);
    Value out;
    // simdjson refused deeper nesting while parsing, so this cannot fail.
    [[maybe_unused]] const bool built = builder.value(element, out, 1);
    return out;
}

Result<Value> parse(std::string_view text, ParseMode mode) {
    thread_local Parser parser;
    return parser.parse(text, mode);
}

Result<Value> parse(std::string_view text, const ParseOptions& options) {
    thread_local Parser parser;
    return parser.parse(text, options);
}

}  // namespace qv::json
