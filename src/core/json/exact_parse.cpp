/*
 * Reads one JSON text by recursive descent into a Value, or into a Failure naming what is wrong
 * and where. run() skips white space, reads one value and refuses anything after it; read_value
 * picks the object, array, string, literal or number reader by the first byte. Every reader
 * advances the shared byte offset pos_ and, on error, returns false after fail() has stored the
 * message and offset in failure_. Depth counts from 1 at the root; strict mode refuses repeated
 * keys and lone surrogate escapes, and the options decide whether a float past the double range
 * becomes an infinity.
 */
#include "core/json/exact_parse.h"

#include <simdjson.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <system_error>

#include "core/text/unicode.h"

namespace qv::json::detail {

namespace {

// text::next_code_point returns this for a byte that is not valid UTF-8, so the code compares the
// bytes with its three-byte UTF-8 form to tell a genuine U+FFFD from an invalid byte.
constexpr char32_t REPLACEMENT = U'\uFFFD';

bool is_digit(char c) noexcept { return c >= '0' && c <= '9'; }

// Only these four bytes are JSON white space; a form feed or a no-break space is not.
bool is_white(char c) noexcept { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

int hex_value(char c) noexcept {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Whether a float token whose conversion was out of range is too large (as
// opposed to too small). Its first non-zero digit decides, together with the
// exponent; the exponent may itself be too long for any integer type.
bool overflows(std::string_view token) {
    // read_number has checked the grammar, so the token is an optional minus, digits, an optional
    // fraction and an optional signed exponent.
    std::size_t pos = token.front() == '-' ? 1 : 0;
    long long leading =
        0;  // decimal exponent of the first non-zero digit, before the exponent part
    bool seen_nonzero = false;
    bool after_point = false;
    long long int_digits = 0;
    long long zeros_after_point = 0;
    for (; pos < token.size() && token[pos] != 'e' && token[pos] != 'E'; ++pos) {
        const char c = token[pos];
        if (c == '.') {
            after_point = true;
            continue;
        }
        // Zeros before the first non-zero digit say nothing about size, except those after the
        // point, which push the first digit further down.
        if (!seen_nonzero && c == '0') {
            if (after_point) ++zeros_after_point;
            continue;
        }
        if (!seen_nonzero) seen_nonzero = true;
        // Once a non-zero digit is seen, every digit before the point adds one to the integer
        // width; digits after the point do not matter.
        if (!after_point) ++int_digits;
    }
    // For 123.4e308 there are 3 integer digits, so leading is 2; for 0.00123 there are two zeros
    // after the point, so leading is -3.
    leading = int_digits > 0 ? int_digits - 1 : -(zeros_after_point + 1);
    long long exponent = 0;
    if (pos < token.size()) {
        ++pos;
        bool negative = false;
        if (token[pos] == '+' || token[pos] == '-') negative = token[pos++] == '-';
        for (; pos < token.size(); ++pos) {
            // The exponent stops growing past a billion, so a thousand-digit exponent cannot
            // overflow long long, yet still far outweighs any mantissa shorter than that.
            if (exponent < 1'000'000'000) exponent = exponent * 10 + (token[pos] - '0');
        }
        if (negative) exponent = -exponent;
    }
    // Positive means at least ten times a power past the range, hence too large: 1e999 gives 999,
    // while 1e-999 gives -999 and so underflows.
    return leading + exponent > 0;
}

class ExactReader {
  public:
    ExactReader(std::string_view text, const ParseOptions& options)
        : text_(text),
          strict_(options.mode == ParseMode::strict),
          infinity_(options.overflow_to_infinity) {}

    // The empty and blank cases get no position appended, since the message itself says there is
    // nothing to point at.
    Result<Value> run() {
        skip_white();
        if (pos_ == text_.size()) {
            fail(text_.empty() ? "no JSON value: the text is empty"
                               : "no JSON value: the text holds only white space",
                 pos_, false);
            return std::move(failure_);
        }
        Value value;
        // The root value is at depth 1, matching the depth the simdjson builders count.
        if (!read_value(value, 1)) return std::move(failure_);
        skip_white();
        if (pos_ != text_.size()) {
            fail("unexpected " + describe(pos_) + " after the JSON value", pos_);
            return std::move(failure_);
        }
        return value;
    }

  private:
    bool read_value(Value& out, std::size_t depth) {
        if (pos_ == text_.size()) return fail("the text ends where a value was expected", pos_);
        const char c = text_[pos_];
        switch (c) {
            case '{':
                return read_object(out, depth);
            case '[':
                return read_array(out, depth);
            case '"': {
                std::string text;
                if (!read_string(text)) return false;
                out = Value(std::move(text));
                return true;
            }
            case 't':
                return read_literal("true", out, Value(true));
            case 'f':
                return read_literal("false", out, Value(false));
            case 'n':
                return read_literal("null", out, Value());
            case 'N':
            case 'I':
                return refuse_non_finite(pos_);
            default:
                // A minus sign goes to read_number, which also catches -Infinity.
                if (c == '-' || is_digit(c)) return read_number(out);
                return fail("expected a JSON value, found " + describe(pos_), pos_);
        }
    }

    bool read_literal(std::string_view word, Value& out, Value value) {
        // substr stops at the end of the text, so a cut-off word such as tru fails here; whatever
        // follows a whole word is judged by the caller.
        if (text_.substr(pos_, word.size()) != word)
            return fail("invalid literal (expected \"" + std::string(word) + "\")", pos_);
        pos_ += word.size();
        out = std::move(value);
        return true;
    }

    bool refuse_non_finite(std::size_t at) {
        const std::string_view rest = text_.substr(at);
        // Only these spellings get their own message; any other word falls back to the general
        // one.
        for (std::string_view word : {"NaN", "Infinity", "-Infinity"}) {
            if (rest.substr(0, word.size()) == word)
                return fail(std::string(word) + " is not a JSON number", at);
        }
        return fail("expected a JSON value, found " + describe(at), at);
    }

    bool read_array(Value& out, std::size_t depth) {
        // The depth check comes before the bracket is consumed, so the failure points at the
        // bracket that nests too deep.
        if (depth > MAX_DEPTH) return fail("nesting deeper than 512 levels", pos_);
        const std::size_t open = pos_++;
        Array& array = out.emplace_array();
        skip_white();
        if (pos_ < text_.size() && text_[pos_] == ']') {
            ++pos_;
            return true;
        }
        for (;;) {
            // The item is appended first and read in place; on failure the half-built array is
            // dropped together with the whole result.
            if (!read_value(array.emplace_back(), depth + 1)) return false;
            skip_white();
            if (pos_ == text_.size()) return unclosed("array", open);
            if (text_[pos_] == ']') {
                ++pos_;
                return true;
            }
            if (text_[pos_] != ',')
                return fail("expected ',' or ']' after an array item, found " + describe(pos_),
                            pos_);
            // A trailing comma is reported at the comma, not at the bracket after it.
            const std::size_t comma = pos_++;
            skip_white();
            if (pos_ < text_.size() && text_[pos_] == ']')
                return fail("a comma before ']' ends the array without an item", comma);
        }
    }

    bool read_object(Value& out, std::size_t depth) {
        if (depth > MAX_DEPTH) return fail("nesting deeper than 512 levels", pos_);
        const std::size_t open = pos_++;
        Object& object = out.emplace_object();
        skip_white();
        if (pos_ < text_.size() && text_[pos_] == '}') {
            ++pos_;
            return true;
        }
        // One key buffer serves every member of the object, keeping its capacity between keys.
        std::string key;
        for (;;) {
            if (pos_ == text_.size()) return unclosed("object", open);
            if (text_[pos_] != '"')
                return fail("expected a member name in double quotes, found " + describe(pos_),
                            pos_);
            // The key's opening quote is kept so a repeated key is reported where it was written.
            const std::size_t key_at = pos_;
            key.clear();
            if (!read_string(key)) return false;
            skip_white();
            if (pos_ == text_.size()) return unclosed("object", open);
            if (text_[pos_] != ':')
                return fail("expected ':' after the member name, found " + describe(pos_), pos_);
            ++pos_;
            skip_white();
            Value* slot = object.find(key);
            if (slot == nullptr) {
                // A new key gets a null slot first, which read_value then fills in place.
                slot = &object.append_null(key);
            } else if (strict_) {
                return fail("repeated key \"" + key + "\"", key_at);
            } else {
                // The later value wins, at the place of the first.
                *slot = Value();
            }
            if (!read_value(*slot, depth + 1)) return false;
            skip_white();
            if (pos_ == text_.size()) return unclosed("object", open);
            if (text_[pos_] == '}') {
                ++pos_;
                return true;
            }
            if (text_[pos_] != ',')
                return fail("expected ',' or '}' after an object member, found " + describe(pos_),
                            pos_);
            const std::size_t comma = pos_++;
            skip_white();
            if (pos_ < text_.size() && text_[pos_] == '}')
                return fail("a comma before '}' ends the object without a member", comma);
        }
    }

    // Reads the string at pos_ (its opening quote) into `out`.
    bool read_string(std::string& out) {
        // Each pass copies a run of plain bytes, then handles whatever stopped it: the closing
        // quote, a raw control byte, a backslash, or the end of the text.
        const std::size_t open = pos_++;
        for (;;) {
            const std::size_t run = pos_;
            const char* p = text_.data() + pos_;
            const char* const end = text_.data() + text_.size();
            while (p != end) {
                const auto c = static_cast<unsigned char>(*p);
                if (c == '"' || c == '\\' || c < 0x20) break;
                ++p;
            }
            pos_ = static_cast<std::size_t>(p - text_.data());
            const std::string_view raw = text_.substr(run, pos_ - run);
            // Quotes, backslashes and control bytes are ASCII and never occur inside a UTF-8
            // sequence, so checking each run on its own checks the whole string.
            if (!simdjson::validate_utf8(raw.data(), raw.size()))
                return fail("invalid UTF-8 in a string", run + first_invalid_utf8(raw));
            out.append(raw);
            if (pos_ == text_.size())
                return fail("the text ends inside the string that begins", open);
            const auto c = static_cast<unsigned char>(text_[pos_]);
            if (c == '"') {
                ++pos_;
                return true;
            }
            if (c < 0x20) {
                char code[8];
                // A raw tab, for example, is named as U+0009.
                std::snprintf(code, sizeof code, "U+%04X", c);
                return fail(std::string("control character ") + code +
                                " in a string (it must be written as an escape)",
                            pos_);
            }
            if (!read_escape(out)) return false;
        }
    }

    bool read_escape(std::string& out) {
        // Every escape error points at the backslash, whatever byte went wrong.
        const std::size_t at = pos_++;  // the reverse solidus
        if (pos_ == text_.size()) return fail("the text ends inside an escape", at);
        const char c = text_[pos_++];
        switch (c) {
            case '"':
            case '\\':
            case '/':
                out += c;
                return true;
            case 'b':
                out += '\b';
                return true;
            case 'f':
                out += '\f';
                return true;
            case 'n':
                out += '\n';
                return true;
            case 'r':
                out += '\r';
                return true;
            case 't':
                out += '\t';
                return true;
            case 'u':
                break;
            default: {
                const auto byte = static_cast<unsigned char>(c);
                // A visible byte is shown after the backslash as typed; a space, control or
                // non-ASCII byte is named by printable instead.
                return fail(byte > 0x20 && byte < 0x7F
                                ? std::string("invalid escape \\") + c + " in a string"
                                : "invalid escape (" + printable(c) + " after \\) in a string",
                            at);
            }
        }
        char32_t unit = 0;
        if (!read_hex4(at, unit)) return false;
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            // A high half needs a low half in the escape right after it.
            if (pos_ + 1 < text_.size() && text_[pos_] == '\\' && text_[pos_ + 1] == 'u') {
                // saved is the second backslash: messages about the second escape point there, and
                // it is where reading resumes if that escape is not a low half.
                const std::size_t saved = pos_;
                pos_ += 2;
                char32_t low = 0;
                if (!read_hex4(saved, low)) return false;
                if (low >= 0xDC00 && low <= 0xDFFF) {
                    text::append_utf8(0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00), out);
                    return true;
                }
                // The high half is then lone, and read_string reads the following escape afresh.
                pos_ = saved;  // the next escape is read on its own
            }
            return lone_surrogate(at, out);
        }
        if (unit >= 0xDC00 && unit <= 0xDFFF) return lone_surrogate(at, out);
        text::append_utf8(unit, out);
        return true;
    }

    bool read_hex4(std::size_t escape_at, char32_t& unit) {
        if (text_.size() - pos_ < 4) return fail("incomplete \\u escape in a string", escape_at);
        unit = 0;
        for (int i = 0; i < 4; ++i) {
            const int digit = hex_value(text_[pos_ + static_cast<std::size_t>(i)]);
            if (digit < 0)
                return fail("\\u must be followed by four hexadecimal digits", escape_at);
            unit = unit * 16 + static_cast<char32_t>(digit);
        }
        pos_ += 4;
        return true;
    }

    // A surrogate half without its partner has no UTF-8 form. Other tools'
    // files keep the rest of the text; our own files never hold one.
    bool lone_surrogate(std::size_t at, std::string& out) {
        if (strict_)
            return fail("unpaired surrogate " + std::string(text_.substr(at, 6)) +
                            " in a string (no UTF-8 text can hold it)",
                        at);
        // The forgiving mode keeps the rest of the string and puts U+FFFD where the half was.
        text::append_utf8(REPLACEMENT, out);
        return true;
    }

    bool read_number(Value& out) {
        const std::size_t start = pos_;
        if (text_[pos_] == '-') {
            ++pos_;
            // -I can only begin -Infinity, so it gets the same message as NaN and Infinity.
            if (pos_ < text_.size() && text_[pos_] == 'I') return refuse_non_finite(start);
            if (pos_ == text_.size() || !is_digit(text_[pos_]))
                return fail("expected a digit after '-'", start);
        }
        // The byte here is a digit, either because read_value saw one or because the minus-sign
        // check above required one.
        if (text_[pos_] == '0') {
            ++pos_;
            // 0 alone is a number, but 012 is not.
            if (pos_ < text_.size() && is_digit(text_[pos_]))
                return fail("a number must not begin with the digit 0 followed by more digits",
                            start);
        } else {
            while (pos_ < text_.size() && is_digit(text_[pos_])) ++pos_;
        }
        // Only a fraction or an exponent makes a float, so 1.0 and 1e2 are floats while 100 stays
        // an integer.
        bool integer = true;
        if (pos_ < text_.size() && text_[pos_] == '.') {
            ++pos_;
            if (pos_ == text_.size() || !is_digit(text_[pos_]))
                return fail("expected a digit after the decimal point", pos_);
            while (pos_ < text_.size() && is_digit(text_[pos_])) ++pos_;
            integer = false;
        }
        if (pos_ < text_.size() && (text_[pos_] == 'e' || text_[pos_] == 'E')) {
            ++pos_;
            if (pos_ < text_.size() && (text_[pos_] == '+' || text_[pos_] == '-')) ++pos_;
            if (pos_ == text_.size() || !is_digit(text_[pos_]))
                return fail("expected a digit in the exponent", pos_);
            while (pos_ < text_.size() && is_digit(text_[pos_])) ++pos_;
            integer = false;
        }
        const std::string_view token = text_.substr(start, pos_ - start);
        if (integer) {
            // Integers never fail: any width is kept.
            out = *Value::integer_from_digits(token);
            return true;
        }
        double d = 0;
        const auto res = std::from_chars(token.data(), token.data() + token.size(), d);
        // An error here can only mean the float token was outside the double range.
        if (res.ec == std::errc()) {
            out = Value(d);
            return true;
        }
        const bool negative = token.front() == '-';
        // Too small for a double keeps its sign: 1e-400 becomes 0.0 and -1e-400 becomes -0.0.
        if (!overflows(token)) {
            out = Value(negative ? -0.0 : 0.0);
            return true;
        }
        if (!infinity_)
            return fail("number " + excerpt(token) + " is beyond the range of a double", start);
        out = Value(negative ? -std::numeric_limits<double>::infinity()
                             : std::numeric_limits<double>::infinity());
        return true;
    }

    bool unclosed(const char* what, std::size_t open) {
        // The failure sits at the text's end, and the message already names where the container
        // opened, so no position is appended.
        return fail(std::string("the text ends before the ") + what + " that begins " +
                        where(open) + " is closed",
                    text_.size(), false);
    }

    void skip_white() {
        const char* p = text_.data() + pos_;
        const char* const end = text_.data() + text_.size();
        while (p != end && is_white(*p)) ++p;
        pos_ = static_cast<std::size_t>(p - text_.data());
    }

    // The failure's text ends with where it happened, unless the message
    // already says.
    bool fail(std::string what, std::size_t at, bool place = true) {
        // fail always returns false, so readers can return its result directly.
        if (place) {
            what += ' ';
            what += where(at);
        }
        failure_ = Failure{std::move(what), at};
        return false;
    }

    std::string where(std::size_t at) const {
        // A position past the end is clamped to the end, where an unclosed container is reported.
        at = std::min(at, text_.size());
        std::size_t line = 1;
        std::size_t line_start = 0;
        const char* const begin = text_.data();
        // Only line feeds start a new line; each one found before at bumps the line count and
        // moves the line start past it.
        for (const char* p = begin;
             (p = static_cast<const char*>(std::memchr(p, '\n', at - (p - begin)))) != nullptr;
             ++p) {
            ++line;
            line_start = static_cast<std::size_t>(p - begin) + 1;
        }
        const std::size_t column =
            text::code_point_length(text_.substr(line_start, at - line_start)) + 1;
        return "at line " + std::to_string(line) + ", column " + std::to_string(column);
    }

    std::string describe(std::size_t at) const {
        if (at >= text_.size()) return "the end of the text";
        const auto c = static_cast<unsigned char>(text_[at]);
        // Visible ASCII is shown quoted; anything else is named by its code point, or by its first
        // byte when it is not valid UTF-8.
        if (c >= 0x20 && c < 0x7F) return printable(static_cast<char>(c));
        std::size_t next = at;
        const char32_t cp = text::next_code_point(text_, next);
        char code[16];
        if (cp == REPLACEMENT && text_.substr(at, 3) != "\xEF\xBF\xBD") {
            std::snprintf(code, sizeof code, "byte 0x%02X", c);
            return std::string("invalid UTF-8 (") + code + ")";
        }
        std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(cp));
        return code;
    }

    static std::string printable(char c) {
        // Control and non-ASCII bytes are shown as hex, such as 0x0A for a line feed; visible ones
        // are shown between single quotes.
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7F) {
            char code[8];
            std::snprintf(code, sizeof code, "0x%02X", static_cast<unsigned char>(c));
            return code;
        }
        return std::string("'") + c + "'";
    }

    static std::string excerpt(std::string_view token) {
        // A token of up to 24 bytes is shown whole; a longer one shows its first 20 bytes and an
        // ellipsis.
        if (token.size() <= 24) return std::string(token);
        return std::string(token.substr(0, 20)) + "...";
    }

    static std::size_t first_invalid_utf8(std::string_view raw) {
        for (std::size_t pos = 0; pos < raw.size();) {
            const std::size_t start = pos;
            // The first code point that decodes to U+FFFD without being spelled as U+FFFD is where
            // the invalid bytes begin.
            if (text::next_code_point(raw, pos) == REPLACEMENT &&
                raw.substr(start, 3) != "\xEF\xBF\xBD")
                return start;
        }
        // raw.size() when every code point decodes.
        return raw.size();
    }

    // text_ is a view, so the text must outlive the reader; pos_ is a byte offset into it, and
    // failure_ holds the last error, which run() moves out.
    std::string_view text_;
    std::size_t pos_ = 0;
    bool strict_;
    bool infinity_;
    Failure failure_;
};

}  // namespace

Result<Value> parse_exact(std::string_view text, const ParseOptions& options) {
    // Each call builds a fresh reader, so no state carries over from one text to the next.
    return ExactReader(text, options).run();
}

}  // namespace qv::json::detail
