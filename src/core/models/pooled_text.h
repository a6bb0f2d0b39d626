#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <string>
#include <string_view>

// Text fields of a message that take 4 bytes in the record. They read and
// compare like strings: assign a std::string, a string_view or a literal;
// compare with == to any of them; pass them where a std::string_view or a
// std::string is taken; str() copies the text out.
namespace qv {

namespace pooled {

enum class TextPolicy {
    // The same few values in many messages (roles, models, tool names): one
    // copy per distinct value for the whole run.
    interned,
    // Values of one message each (times, source ids): a copy per value,
    // shared by the copies of the message.
    shared,
};

template <TextPolicy P>
class PooledText {
  public:
    PooledText() noexcept = default;
    PooledText(std::string_view text);  // NOLINT(google-explicit-constructor)
    PooledText(const char* text) : PooledText(std::string_view(text)) {}         // NOLINT
    PooledText(const std::string& text) : PooledText(std::string_view(text)) {}  // NOLINT
    PooledText(const PooledText& other) noexcept;
    PooledText(PooledText&& other) noexcept : handle_(other.handle_) { other.handle_ = 0; }
    PooledText& operator=(const PooledText& other) noexcept;
    PooledText& operator=(PooledText&& other) noexcept;
    PooledText& operator=(std::string_view text) { return *this = PooledText(text); }
    PooledText& operator=(const char* text) { return *this = PooledText(text); }
    PooledText& operator=(const std::string& text) { return *this = PooledText(text); }
    ~PooledText();

    std::string_view view() const noexcept;
    std::string str() const { return std::string(view()); }
    const char* c_str() const noexcept;  // NUL-terminated
    const char* data() const noexcept { return c_str(); }
    std::size_t size() const noexcept { return view().size(); }
    bool empty() const noexcept { return handle_ == 0; }

    operator std::string_view() const noexcept { return view(); }  // NOLINT
    operator std::string() const { return str(); }                 // NOLINT

    bool starts_with(std::string_view prefix) const noexcept { return view().starts_with(prefix); }
    bool ends_with(std::string_view suffix) const noexcept { return view().ends_with(suffix); }
    std::size_t find(std::string_view part, std::size_t pos = 0) const noexcept {
        return view().find(part, pos);
    }

    friend bool operator==(const PooledText& a, const PooledText& b) noexcept {
        return a.handle_ == b.handle_ || a.view() == b.view();
    }
    friend bool operator==(const PooledText& a, std::string_view b) noexcept {
        return a.view() == b;
    }
    friend bool operator==(const PooledText& a, const std::string& b) noexcept {
        return a.view() == b;
    }
    friend bool operator==(const PooledText& a, const char* b) noexcept {
        return a.view() == std::string_view(b);
    }
    friend auto operator<=>(const PooledText& a, const PooledText& b) noexcept {
        return a.view() <=> b.view();
    }
    friend auto operator<=>(const PooledText& a, std::string_view b) noexcept {
        return a.view() <=> b;
    }
    friend auto operator<=>(const PooledText& a, const std::string& b) noexcept {
        return a.view() <=> std::string_view(b);
    }
    friend auto operator<=>(const PooledText& a, const char* b) noexcept {
        return a.view() <=> std::string_view(b);
    }

  private:
    std::uint32_t handle_ = 0;
};

// Concatenation with strings, as with a std::string.
template <TextPolicy P>
std::string operator+(std::string a, const PooledText<P>& b) {
    a += b.view();
    return a;
}
template <TextPolicy P>
std::string operator+(const char* a, const PooledText<P>& b) {
    return std::string(a) + b;
}
template <TextPolicy P>
std::string operator+(const PooledText<P>& a, std::string_view b) {
    std::string out(a.view());
    out += b;
    return out;
}
template <TextPolicy P>
std::string operator+(const PooledText<P>& a, const char* b) {
    return a + std::string_view(b);
}
template <TextPolicy P>
std::string operator+(const PooledText<P>& a, const std::string& b) {
    return a + std::string_view(b);
}

std::ostream& write_text(std::ostream& out, std::string_view text);

template <TextPolicy P>
std::ostream& operator<<(std::ostream& out, const PooledText<P>& text) {
    return write_text(out, text.view());
}

extern template class PooledText<TextPolicy::interned>;
extern template class PooledText<TextPolicy::shared>;

}  // namespace pooled

using InternedText = pooled::PooledText<pooled::TextPolicy::interned>;
using SharedText = pooled::PooledText<pooled::TextPolicy::shared>;

}  // namespace qv

template <qv::pooled::TextPolicy P>
struct std::hash<qv::pooled::PooledText<P>> {
    std::size_t operator()(const qv::pooled::PooledText<P>& text) const noexcept {
        return std::hash<std::string_view>{}(text.view());
    }
};
