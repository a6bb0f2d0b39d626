#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <string>
#include <string_view>

#include "core/models/pooled_text.h"

namespace qv {

// A message's record_uid in 16 bytes: the usual form, 32 lowercase
// hexadecimal digits, is kept as the bytes they spell; any other text (a
// record_uid edited by hand, say) is kept as it is, so that every value
// reads back exactly as it was given. It reads and compares like a string:
// str() or a conversion to std::string gives the text.
class RecordUid {
  public:
    RecordUid() noexcept;                                                      // empty
    RecordUid(std::string_view text);                                          // NOLINT
    RecordUid(const char* text) : RecordUid(std::string_view(text)) {}         // NOLINT
    RecordUid(const std::string& text) : RecordUid(std::string_view(text)) {}  // NOLINT
    RecordUid(const RecordUid& other) noexcept;
    RecordUid(RecordUid&& other) noexcept;
    RecordUid& operator=(const RecordUid& other) noexcept;
    RecordUid& operator=(RecordUid&& other) noexcept;
    RecordUid& operator=(std::string_view text) { return *this = RecordUid(text); }
    RecordUid& operator=(const char* text) { return *this = RecordUid(text); }
    RecordUid& operator=(const std::string& text) { return *this = RecordUid(text); }
    ~RecordUid();

    // A new random UUID version 4 (new_record_uid).
    static RecordUid fresh();
    // The uid of the usual form whose 16 bytes these are (for compact files
    // of the program's own, which keep the bytes rather than the digits).
    static RecordUid from_bytes(const unsigned char (&bytes)[16]);
    // Its 16 bytes when it has the usual form; false for any other text.
    bool copy_bytes(unsigned char (&out)[16]) const noexcept;

    std::string str() const;
    // Appends the text to `out`, without a string of its own in between.
    void append_to(std::string& out) const;
    operator std::string() const { return str(); }  // NOLINT
    std::size_t size() const noexcept;
    bool empty() const noexcept;

    friend bool operator==(const RecordUid& a, const RecordUid& b) noexcept;
    friend bool operator==(const RecordUid& a, std::string_view b) noexcept;
    friend bool operator==(const RecordUid& a, const std::string& b) noexcept {
        return a == std::string_view(b);
    }
    friend bool operator==(const RecordUid& a, const char* b) noexcept {
        return a == std::string_view(b);
    }

  private:
    static constexpr std::size_t HEX_DIGITS = 32;

    bool is_text() const noexcept;
    void release() noexcept;

    // Either the 16 bytes of the usual form, or a marker in the first 12
    // bytes and the handle of the text in the last 4. Both begin with the
    // same three words, which either member may read.
    struct Bytes {
        std::uint32_t head[3];
        std::uint32_t tail;
    };
    struct Text {
        std::uint32_t head[3];
        SharedText text;
    };
    union {
        Bytes bytes_;
        Text text_;
    };

    friend struct std::hash<RecordUid>;
};

std::string operator+(std::string a, const RecordUid& b);
std::string operator+(const char* a, const RecordUid& b);
std::string operator+(const RecordUid& a, std::string_view b);
std::string operator+(const RecordUid& a, const char* b);
std::string operator+(const RecordUid& a, const std::string& b);
std::ostream& operator<<(std::ostream& out, const RecordUid& uid);

}  // namespace qv

template <>
struct std::hash<qv::RecordUid> {
    std::size_t operator()(const qv::RecordUid& uid) const {
        return std::hash<std::string>{}(uid.str());
    }
};
