/*
 * Serializes JSON values into text in three styles: canonical (compact, object members sorted by
 * key at every level), indented and one-line (both keep insertion order). Each public entry point
 * builds a short-lived Writer over the caller's string and walks the value recursively, appending
 * as it goes. The `level` argument only sets indentation. Strings go through
 * append_string_literal, which copies long runs that need no escaping after an eight-byte scan.
 * Floats go through append_float, which turns the shortest round-trip scientific form into
 * positional form where the exponent allows.
 */
#include "core/json/write.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "core/errors.h"

namespace qv::json {

namespace {

constexpr char HEX[] = "0123456789abcdef";

// Bytes of 0x80 and above are never escaped, so UTF-8 sequences pass through unchanged, and DEL
// (0x7F) is also left as it is.
bool needs_escape(unsigned char c) { return c < 0x20 || c == '"' || c == '\\'; }

void append_int(std::int64_t value, std::string& out) {
    // 24 bytes hold the longest int64 text, "-9223372036854775808" (20 characters), so to_chars
    // always has room and its error code is not checked.
    char buf[24];
    const auto res = std::to_chars(buf, buf + sizeof buf, value);
    out.append(buf, res.ptr);
}

enum class Style { canonical, indented, one_line };

class Writer {
  public:
    // The writer keeps only a reference to `out`, so the string must outlive it; every call site
    // uses a temporary writer.
    Writer(Style style, int indent, std::string& out) : style_(style), indent_(indent), out_(out) {}

    void write(const Value& value, int level) {
        switch (value.kind()) {
            case Kind::null:
                out_ += "null";
                return;
            case Kind::boolean:
                out_ += value.as_bool() ? "true" : "false";
                return;
            case Kind::integer:
                // Integers too wide for int64 keep their decimal digit text and are copied
                // verbatim, so no digit is lost.
                if (value.is_big_int()) {
                    out_ += value.big_int_digits();
                } else {
                    append_int(value.as_int(), out_);
                }
                return;
            case Kind::floating:
                append_float(value.as_float(), out_);
                return;
            case Kind::text:
                append_string_literal(value.as_text(), out_);
                return;
            case Kind::array:
                write_array(value.as_array(), level);
                return;
            case Kind::object:
                write_object(value.as_object(), level);
                return;
        }
    }

  private:
    // Starts a new line indented by level times indent blanks; the casts make the product be
    // computed in size_t.
    void newline(int level) {
        out_ += '\n';
        out_.append(static_cast<std::size_t>(level) * static_cast<std::size_t>(indent_), ' ');
    }

    // Called before each item or member: a comma for all but the first, then in indented style a
    // line break at the child's level. In indented style the comma gets no trailing blank because
    // the newline follows it.
    void separator(bool first, int level) {
        if (!first) out_ += style_ == Style::one_line ? ", " : ",";
        if (style_ == Style::indented) newline(level);
    }

    void write_array(const Array& array, int level) {
        // Empty containers are written as [] in every style, so indented output never puts an
        // empty line between brackets.
        if (array.empty()) {
            out_ += "[]";
            return;
        }
        out_ += '[';
        bool first = true;
        for (const Value& item : array) {
            separator(first, level + 1);
            first = false;
            write(item, level + 1);
        }
        // Breaking the line at the parent's level puts the closing bracket under the line that
        // opened it: with indent 2 the array [1] becomes '[', a newline, two blanks and 1, a
        // newline, then ']'.
        if (style_ == Style::indented) newline(level);
        out_ += ']';
    }

    void write_member(const Object::Member& member, bool first, int level) {
        separator(first, level + 1);
        append_string_literal(member.first, out_);
        // Canonical output has no blank after the colon; both readable styles use ": ".
        out_ += style_ == Style::canonical ? ":" : ": ";
        write(member.second, level + 1);
    }

  public:
    // Public so that write_canonical(const Object&) can write an object without first wrapping it
    // in a Value.
    void write_object(const Object& object, int level) {
        if (object.empty()) {
            out_ += "{}";
            return;
        }
        out_ += '{';
        if (style_ == Style::canonical) {
            // Sorting pointers reorders the members for output without copying keys or values, and
            // leaves the object itself unchanged.
            std::vector<const Object::Member*> sorted;
            sorted.reserve(object.size());
            for (const auto& member : object) sorted.push_back(&member);
            // std::string compares bytes as unsigned char, which for UTF-8 is
            // code point order.
            std::sort(sorted.begin(), sorted.end(),
                      [](const Object::Member* a, const Object::Member* b) {
                          return a->first < b->first;
                      });
            bool first = true;
            for (const Object::Member* member : sorted) {
                write_member(*member, first, level);
                first = false;
            }
        } else {
            bool first = true;
            for (const auto& member : object) {
                write_member(member, first, level);
                first = false;
            }
        }
        if (style_ == Style::indented) newline(level);
        out_ += '}';
    }

  private:
    Style style_;
    int indent_;
    std::string& out_;
};

// Eight bytes at a time: whether any of them is below 0x20, '"' or '\\'.
// Exact as a yes/no answer (which byte is not told), so a word that says yes
// is looked at byte by byte.
bool word_needs_escape(std::uint64_t w) noexcept {
    // Subtracting 0x20 from every byte sets a byte's high bit when it borrows, that is when the
    // byte was below the bound, and `& ~w` drops bytes whose own high bit was already set, such as
    // UTF-8 bytes. XOR with the repeated quote or backslash turns exactly the matching bytes into
    // zero, which the same test with a bound of 1 then catches. Example: 0x0A minus 0x20 gives
    // 0xEA with its high bit set, so a newline is caught; 'A' (0x41) gives 0x21 and is not.
    constexpr std::uint64_t ONES = 0x0101010101010101ULL;
    constexpr std::uint64_t HIGHS = 0x8080808080808080ULL;
    const std::uint64_t below_space = (w - ONES * 0x20) & ~w;
    const std::uint64_t q = w ^ (ONES * '"');
    const std::uint64_t quote = (q - ONES) & ~q;
    const std::uint64_t b = w ^ (ONES * '\\');
    const std::uint64_t backslash = (b - ONES) & ~b;
    return ((below_space | quote | backslash) & HIGHS) != 0;
}

// The length of the leading run of `text` that is written as it is.
std::size_t plain_run(const char* p, const char* end) noexcept {
    const char* const start = p;
    while (end - p >= 8) {
        std::uint64_t w;
        // memcpy reads eight bytes with no alignment demand, and byte order does not matter
        // because only one yes/no answer over all eight bytes is used.
        std::memcpy(&w, p, sizeof w);
        // A hit ends the fast loop without advancing, so the byte loop below stops at the first
        // byte within that word that needs escaping.
        if (word_needs_escape(w)) break;
        p += 8;
    }
    while (p < end && !needs_escape(static_cast<unsigned char>(*p))) ++p;
    return static_cast<std::size_t>(p - start);
}

}  // namespace

// Alternates between appending the longest plain run in one call and escaping the single byte that
// stopped it, until the input is used up; an empty text gives just two quotes.
void append_string_literal(std::string_view text, std::string& out) {
    out += '"';
    const char* p = text.data();
    const char* end = p + text.size();
    while (p < end) {
        const std::size_t run = plain_run(p, end);
        out.append(p, run);
        p += run;
        // The run reached the end, so no byte is left to escape.
        if (p == end) break;
        const auto c = static_cast<unsigned char>(*p++);
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\f':
                out += "\\f";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default: {
                const char escape[] = {'\\', 'u', '0', '0', HEX[c >> 4], HEX[c & 0xF]};
                out.append(escape, sizeof escape);
            }
        }
    }
    out += '"';
}

void append_float(double value, std::string& out) {
    // NaN and infinities have no JSON form, so they are refused before any formatting.
    if (!std::isfinite(value)) throw ValueError("Non-finite float cannot be written as JSON");
    // 40 bytes exceed the longest shortest-form scientific double (about 24 characters), so
    // to_chars succeeds and res.ptr marks the end of the text.
    char buf[40];
    const auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
    // buf holds [-]d[.ddd]e(+|-)XX with the shortest round-trip digits.
    std::string_view sci(buf, static_cast<std::size_t>(res.ptr - buf));
    const std::size_t e = sci.find('e');
    std::string_view mantissa = sci.substr(0, e);
    int exponent = 0;
    // from_chars does not accept a leading '+', so it is skipped, while a '-' is parsed as part of
    // the exponent. Example: "1.2345e+03" gives exponent 3.
    std::from_chars(sci.data() + e + 1 + (sci[e + 1] == '+' ? 1 : 0), sci.data() + sci.size(),
                    exponent);

    const bool negative = mantissa.front() == '-';
    if (negative) mantissa.remove_prefix(1);
    // Collects the mantissa digits without sign or point; a shortest double has at most 17 digits,
    // so 24 slots are enough.
    char digits[24];
    std::size_t count = 0;
    for (char c : mantissa) {
        if (c != '.') digits[count++] = c;
    }

    // Exponents outside -4..15 keep the scientific text unchanged, sign included: 1e-05 and 1e+16
    // are written as they are.
    if (exponent < -4 || exponent >= 16) {
        out.append(sci.data(), sci.size());
        return;
    }
    if (negative) out += '-';
    // A negative exponent puts leading zeros after "0.". Example: 1.2e-04 has digits 12 and gives
    // "0.", three zeros and 12, that is 0.00012.
    if (exponent < 0) {
        out += "0.";
        out.append(static_cast<std::size_t>(-exponent - 1), '0');
        out.append(digits, count);
        return;
    }
    // The number of digits before the point: exponent 3 means four.
    const auto int_digits = static_cast<std::size_t>(exponent) + 1;
    // When all digits are integral, pad with zeros and add ".0" so the text still reads as a
    // float: 1e+02 gives 100.0 and -0.0 gives -0.0.
    if (count <= int_digits) {
        out.append(digits, count);
        out.append(int_digits - count, '0');
        out += ".0";
    } else {
        // Otherwise split the digits at the point: 1.2345e+03 gives 1234.5.
        out.append(digits, int_digits);
        out += '.';
        out.append(digits + int_digits, count - int_digits);
    }
}

void write_canonical(const Value& value, std::string& out) {
    // Canonical style never indents, so the indent width passed is 0.
    Writer(Style::canonical, 0, out).write(value, 0);
}

void write_canonical(const Object& object, std::string& out) {
    Writer(Style::canonical, 0, out).write_object(object, 0);
}

std::string write_canonical(const Value& value) {
    std::string out;
    write_canonical(value, out);
    return out;
}

// Only the indented style uses `indent`.
std::string write_indented(const Value& value, int indent) {
    std::string out;
    Writer(Style::indented, indent, out).write(value, 0);
    return out;
}

void write_one_line(const Value& value, std::string& out) {
    Writer(Style::one_line, 0, out).write(value, 0);
}

std::string write_one_line(const Value& value) {
    std::string out;
    write_one_line(value, out);
    return out;
}

}  // namespace qv::json
