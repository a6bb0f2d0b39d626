#include "core/json/parse.h"

#include <simdjson.h>

#include <cstring>
#include <limits>
#include <string>

namespace qv::json {

namespace {

const char* describe(simdjson::error_code code) {
    switch (code) {
        case simdjson::DEPTH_ERROR: return "nesting is too deep";
        case simdjson::UTF8_ERROR: return "invalid UTF-8";
        case simdjson::STRING_ERROR: return "invalid string or escape";
        case simdjson::UNESCAPED_CHARS: return "unescaped control character in a string";
        case simdjson::UNCLOSED_STRING: return "unclosed string";
        case simdjson::NUMBER_ERROR: return "invalid or out-of-range number";
        case simdjson::NUMBER_OUT_OF_RANGE: return "number out of range";
        case simdjson::T_ATOM_ERROR:
        case simdjson::F_ATOM_ERROR:
        case simdjson::N_ATOM_ERROR: return "invalid literal";
        case simdjson::EMPTY: return "no JSON value";
        case simdjson::CAPACITY: return "document too large";
        case simdjson::MEMALLOC: return "out of memory";
        default: return "not valid JSON (NaN and Infinity are not JSON)";
    }
}

class Builder {
public:
    explicit Builder(ParseMode mode) : strict_(mode == ParseMode::strict) {}

    // Returns false and fills failure_ on the first violation.
    bool build(simdjson::dom::element element, Value& out) {
        using simdjson::dom::element_type;
        switch (element.type()) {
            case element_type::NULL_VALUE: out = Value(); return true;
            case element_type::BOOL: out = Value(element.get_bool().value_unsafe()); return true;
            case element_type::INT64: out = Value(element.get_int64().value_unsafe()); return true;
            case element_type::UINT64: {
                const std::uint64_t u = element.get_uint64().value_unsafe();
                if (strict_) {
                    failure_ = Failure{"integer beyond the signed 64-bit range"};
                    return false;
                }
                out = Value(static_cast<double>(u));
                return true;
            }
            case element_type::DOUBLE: out = Value(element.get_double().value_unsafe()); return true;
            case element_type::STRING: out = Value(element.get_string().value_unsafe()); return true;
            case element_type::ARRAY: {
                simdjson::dom::array source = element.get_array().value_unsafe();
                Array array;
                array.reserve(source.size());
                for (simdjson::dom::element item : source) {
                    array.emplace_back();
                    if (!build(item, array.back())) return false;
                }
                out = Value(std::move(array));
                return true;
            }
            case element_type::OBJECT: {
                simdjson::dom::object source = element.get_object().value_unsafe();
                Object object;
                object.reserve(source.size());
                for (simdjson::dom::key_value_pair member : source) {
                    Value value;
                    if (!build(member.value, value)) return false;
                    if (strict_) {
                        if (!object.insert_new(std::string(member.key), std::move(value))) {
                            failure_ = Failure{"repeated key \"" + std::string(member.key) + "\""};
                            return false;
                        }
                    } else {
                        object.set(std::string(member.key), std::move(value));
                    }
                }
                out = Value(std::move(object));
                return true;
            }
        }
        failure_ = Failure{"unsupported JSON element"};
        return false;
    }

    Failure failure_;

private:
    bool strict_;
};

}  // namespace

struct Parser::Impl {
    simdjson::dom::parser parser;
    std::unique_ptr<char[]> buffer;
    std::size_t capacity = 0;

    Impl() {
        // DEPTH_ERROR past MAX_DEPTH keeps every later recursive walk bounded.
        [[maybe_unused]] const auto code = parser.allocate(1 << 16, MAX_DEPTH);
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

Result<Value> Parser::parse(std::string_view text, ParseMode mode) {
    if (text.size() >= 3 && std::memcmp(text.data(), "\xEF\xBB\xBF", 3) == 0) {
        return Failure{"byte-order mark before the JSON value", 0};
    }
    const std::string_view padded = impl_->pad(text);
    if (impl_->parser.capacity() < text.size()) {
        const auto code = impl_->parser.allocate(text.size(), MAX_DEPTH);
        if (code != simdjson::SUCCESS) return Failure{describe(code)};
    }
    simdjson::dom::element root;
    const auto code = impl_->parser.parse(padded.data(), padded.size(), false).get(root);
    if (code != simdjson::SUCCESS) return Failure{describe(code)};
    Builder builder(mode);
    Value value;
    if (!builder.build(root, value)) return std::move(builder.failure_);
    return value;
}

Result<Value> parse(std::string_view text, ParseMode mode) {
    thread_local Parser parser;
    return parser.parse(text, mode);
}

}  // namespace qv::json
