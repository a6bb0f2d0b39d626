/*
 * Stores a record uid in one 16-byte union: 32 lowercase hex digits become the bytes they spell,
 * and any other text is kept behind a 12-byte marker head with a shared text handle. Every
 * constructor and factory sends bytes that would begin with the marker to the text form, so
 * is_text, which only tests the head, reads each value in its right form. Copy, move, release and
 * the destructor each test that head to decide whether a Text member must be built or destroyed.
 */
#include "core/models/record_uid.h"

#include <array>
#include <cstring>
#include <new>
#include <ostream>

#include "core/ids/ids.h"

namespace qv {

namespace {

// Marks the text form; a uid of the usual form that happens to begin with
// these 12 bytes is kept as text too, so no value is ever read wrongly.
constexpr std::uint32_t MARKER[3] = {0xFFFFFFFFu, 0x00000000u, 0xFFFFFFFFu};

// Gives a lowercase digit's value ('a' is 10, 'f' is 15); any other character, upper case
// included, gives -1, which keeps the whole uid as text and never equals a nibble in operator==.
int hex_value(char c) noexcept {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;  // upper case is not the usual form: kept as text
}

// Writes each byte high nibble first, so 0xA7 becomes "a7", and appends all 32 digits in one call.
void append_hex(const unsigned char (&bytes)[16], std::string& out) {
    static constexpr char HEX[] = "0123456789abcdef";
    char digits[32];
    for (std::size_t i = 0; i < 16; ++i) {
        digits[2 * i] = HEX[bytes[i] >> 4];
        digits[2 * i + 1] = HEX[bytes[i] & 0xF];
    }
    out.append(digits, sizeof digits);
}

bool is_marker(const std::uint32_t (&head)[3]) noexcept {
    return head[0] == MARKER[0] && head[1] == MARKER[1] && head[2] == MARKER[2];
}

}  // namespace

// The default is the text form with an empty handle, which empty() reports as empty.
RecordUid::RecordUid() noexcept {
    new (&text_) Text{{MARKER[0], MARKER[1], MARKER[2]}, SharedText()};
}

// Only a 32-character text can take the bytes form, one byte per digit pair ("00ff" gives 0x00
// then 0xff); a bad digit stops the loop, and bytes that spell the marker fall through to the text
// form too.
RecordUid::RecordUid(std::string_view text) {
    if (text.size() == HEX_DIGITS) {
        unsigned char bytes[16];
        bool usual = true;
        for (std::size_t i = 0; i < 16 && usual; ++i) {
            const int high = hex_value(text[2 * i]);
            const int low = hex_value(text[2 * i + 1]);
            usual = high >= 0 && low >= 0;
            bytes[i] = static_cast<unsigned char>(high * 16 + low);
        }
        if (usual) {
            new (&bytes_) Bytes();
            std::memcpy(&bytes_, bytes, sizeof bytes);
            if (!is_marker(bytes_.head)) return;
        }
    }
    new (&text_) Text{{MARKER[0], MARKER[1], MARKER[2]}, SharedText(text)};
}

RecordUid RecordUid::fresh() {
    const std::array<unsigned char, 16> bytes = new_record_uid_bytes();
    RecordUid uid;
    uid.release();
    std::memcpy(&uid.bytes_, bytes.data(), bytes.size());
    if (is_marker(uid.bytes_.head)) return RecordUid(uid.str());
    return uid;
}

// Bytes that begin with the marker are turned into their 32 digits and kept as text; all others
// are stored as given.
RecordUid RecordUid::from_bytes(const unsigned char (&bytes)[16]) {
    Bytes given;
    std::memcpy(&given, bytes, sizeof bytes);
    if (is_marker(given.head)) {
        std::string digits;
        append_hex(bytes, digits);
        return RecordUid(digits);
    }
    RecordUid uid;
    uid.release();
    uid.bytes_ = given;
    return uid;
}

bool RecordUid::copy_bytes(unsigned char (&out)[16]) const noexcept {
    if (is_text()) return false;
    std::memcpy(out, &bytes_, sizeof out);
    return true;
}

bool RecordUid::is_text() const noexcept { return is_marker(bytes_.head); }

// Destroys the text if it is live and leaves zeroed bytes, whose all-zero head is not the marker,
// so the object then counts as bytes and may be overwritten.
void RecordUid::release() noexcept {
    if (is_text()) text_.~Text();
    new (&bytes_) Bytes();
}

RecordUid::RecordUid(const RecordUid& other) noexcept {
    if (other.is_text()) {
        new (&text_) Text{{MARKER[0], MARKER[1], MARKER[2]}, other.text_.text};
    } else {
        new (&bytes_) Bytes(other.bytes_);
    }
}

RecordUid::RecordUid(RecordUid&& other) noexcept {
    if (other.is_text()) {
        new (&text_) Text{{MARKER[0], MARKER[1], MARKER[2]}, std::move(other.text_.text)};
    } else {
        new (&bytes_) Bytes(other.bytes_);
    }
}

// Copies first, then reuses move assignment, which releases the current text before building in
// place.
RecordUid& RecordUid::operator=(const RecordUid& other) noexcept {
    if (this != &other) {
        RecordUid copy(other);
        *this = std::move(copy);
    }
    return *this;
}

RecordUid& RecordUid::operator=(RecordUid&& other) noexcept {
    if (this != &other) {
        release();
        new (this) RecordUid(std::move(other));
    }
    return *this;
}

RecordUid::~RecordUid() {
    if (is_text()) text_.~Text();
}

std::string RecordUid::str() const {
    std::string out;
    append_to(out);
    return out;
}

void RecordUid::append_to(std::string& out) const {
    if (is_text()) {
        out += text_.text.view();
        return;
    }
    unsigned char bytes[16];
    std::memcpy(bytes, &bytes_, sizeof bytes);
    append_hex(bytes, out);
}

std::size_t RecordUid::size() const noexcept { return is_text() ? text_.text.size() : HEX_DIGITS; }

bool RecordUid::empty() const noexcept { return is_text() && text_.text.empty(); }

// Marker-headed bytes are always kept as text, so one string has only one form and differing forms
// mean differing values.
bool operator==(const RecordUid& a, const RecordUid& b) noexcept {
    if (a.is_text() != b.is_text()) return false;
    if (a.is_text()) return a.text_.text == b.text_.text;
    return std::memcmp(&a.bytes_, &b.bytes_, sizeof a.bytes_) == 0;
}

// Compares digit by digit without building a string; an upper-case digit gives -1 and never
// matches, in line with upper-case text being kept as text.
bool operator==(const RecordUid& a, std::string_view b) noexcept {
    if (a.is_text()) return a.text_.text == b;
    if (b.size() != RecordUid::HEX_DIGITS) return false;
    unsigned char bytes[16];
    std::memcpy(bytes, &a.bytes_, sizeof bytes);
    for (std::size_t i = 0; i < 16; ++i) {
        if (hex_value(b[2 * i]) != bytes[i] >> 4 || hex_value(b[2 * i + 1]) != (bytes[i] & 0xF))
            return false;
    }
    return true;
}

std::string operator+(std::string a, const RecordUid& b) { return a += b.str(); }
std::string operator+(const char* a, const RecordUid& b) { return std::string(a) + b.str(); }
std::string operator+(const RecordUid& a, std::string_view b) { return a.str() += b; }
std::string operator+(const RecordUid& a, const char* b) { return a.str() += b; }
std::string operator+(const RecordUid& a, const std::string& b) { return a.str() += b; }
std::ostream& operator<<(std::ostream& out, const RecordUid& uid) { return out << uid.str(); }

}  // namespace qv
