#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

namespace qv::json {

// The seven JSON kinds, kept apart: 1, 1.0 and true are three different values.
// Integers have no fixed width: those in the signed 64-bit range are held as
// such, wider ones as their decimal digits (see Value::is_big_int).
enum class Kind : std::uint8_t { null, boolean, integer, floating, text, array, object };

// Name of a kind as it appears in messages ("null", "bool", "int", "float",
// "str", "list", "dict").
const char* kind_name(Kind kind) noexcept;

class Value;
using Array = std::vector<Value>;

// An object keeps its members in insertion order. Objects with many members
// get a hash index so that lookups stay constant time; the index is built and
// updated on insertion only, so a const object is safe to read from any thread.
class Object {
  public:
    using Member = std::pair<std::string, Value>;
    using const_iterator = std::vector<Member>::const_iterator;

    Object() = default;
    Object(std::initializer_list<Member> members);
    Object(const Object& other);
    Object(Object&& other) noexcept;
    Object& operator=(const Object& other);
    Object& operator=(Object&& other) noexcept;
    ~Object();

    std::size_t size() const noexcept;
    bool empty() const noexcept;
    const_iterator begin() const noexcept;
    const_iterator end() const noexcept;
    const std::vector<Member>& members() const noexcept { return members_; }
    void reserve(std::size_t n);

    const Value* find(std::string_view key) const noexcept;
    Value* find(std::string_view key) noexcept;
    bool contains(std::string_view key) const noexcept;
    // Where the member is in insertion order; size() when there is none.
    std::size_t position(std::string_view key) const noexcept { return lookup(key); }

    // Inserts a new member at the end, or replaces the value of an existing
    // one in place (its position is kept). Returns the stored value.
    Value& set(std::string key, Value value);
    // Appends a member only when the key is new; returns false for a repeat.
    bool insert_new(std::string key, Value value);
    // Appends without checking for a repeat. Only for builders that know the
    // key is new (or do not care, as a forgiving parser that resolves repeats
    // itself).
    void append_unchecked(std::string key, Value value);
    // Appends a null member to be filled in place (unchecked, as above).
    Value& append_null(std::string_view key);
    bool erase(std::string_view key);

    Value& value_at(std::size_t i) noexcept;
    const Value& value_at(std::size_t i) const noexcept;
    const std::string& key_at(std::size_t i) const noexcept;

    // Same members with type-exactly equal values, in any order.
    friend bool operator==(const Object& a, const Object& b) noexcept;

  private:
    // Below this size a linear scan beats hashing.
    static constexpr std::size_t INDEX_THRESHOLD = 12;

    std::size_t lookup(std::string_view key) const noexcept;
    void index_member(std::size_t i);
    void after_append();
    void rebuild_index();

    std::vector<Member> members_;
    // Open addressing over member indices + 1 (0 = free), only for objects
    // with many members; held by pointer to keep every Value small.
    std::unique_ptr<std::vector<std::uint32_t>> slots_;
};

class Value {
  public:
    // Scalars keep all eight bytes of the union defined, so that they can be
    // copied whole.
    Value() noexcept : int_(0) {}
    Value(std::nullptr_t) noexcept : int_(0) {}              // NOLINT(google-explicit-constructor)
    Value(bool b) noexcept : int_(0), kind_(Tag::boolean) {  // NOLINT(google-explicit-constructor)
        bool_ = b;
    }
    template <class I,
              std::enable_if_t<std::is_integral_v<I> && !std::is_same_v<I, bool> &&
                                   (std::is_signed_v<I> || sizeof(I) < sizeof(std::int64_t)),
                               int> = 0>
    Value(I i) noexcept  // NOLINT(google-explicit-constructor)
        : int_(static_cast<std::int64_t>(i)), kind_(Tag::integer) {}
    // Unsigned 64-bit integers above the signed range keep their digits.
    template <class U,
              std::enable_if_t<std::is_integral_v<U> && std::is_unsigned_v<U> &&
                                   !std::is_same_v<U, bool> && sizeof(U) >= sizeof(std::int64_t),
                               int> = 0>
    Value(U u) : int_(0) {  // NOLINT(google-explicit-constructor)
        init_unsigned(static_cast<std::uint64_t>(u));
    }
    Value(double d) noexcept
        : float_(d), kind_(Tag::floating) {}  // NOLINT(google-explicit-constructor)
    Value(std::string s) noexcept
        : text_(std::move(s)), kind_(Tag::text) {}  // NOLINT(google-explicit-constructor)
    Value(std::string_view s)
        : text_(s), kind_(Tag::text) {}                   // NOLINT(google-explicit-constructor)
    Value(const char* s) : text_(s), kind_(Tag::text) {}  // NOLINT(google-explicit-constructor)
    Value(Array a) noexcept
        : array_(std::move(a)), kind_(Tag::array) {}  // NOLINT(google-explicit-constructor)
    Value(Object o) noexcept
        : object_(std::move(o)), kind_(Tag::object) {}  // NOLINT(google-explicit-constructor)

    // An integer from its decimal digits: an optional "-", then ASCII digits
    // (leading zeros are dropped). Any width; nullopt for other text.
    static std::optional<Value> integer_from_digits(std::string_view digits);

    Value(const Value& other);
    Value(Value&& other) noexcept {
        if (other.kind_ < Tag::text) {
            copy_scalar(other);
        } else {
            take(std::move(other));
        }
    }
    Value& operator=(const Value& other);
    Value& operator=(Value&& other) noexcept {
        if (kind_ < Tag::text && other.kind_ < Tag::text) {
            copy_scalar(other);
            return *this;
        }
        return assign(std::move(other));
    }
    ~Value() {
        if (kind_ >= Tag::text) release();
    }

    Kind kind() const noexcept {
        return kind_ == Tag::big_integer ? Kind::integer : static_cast<Kind>(kind_);
    }
    bool is_null() const noexcept { return kind_ == Tag::null; }
    bool is_bool() const noexcept { return kind_ == Tag::boolean; }
    // Any integer, whatever its width.
    bool is_int() const noexcept { return kind_ == Tag::integer || kind_ == Tag::big_integer; }
    // An integer outside the signed 64-bit range (held as decimal digits).
    bool is_big_int() const noexcept { return kind_ == Tag::big_integer; }
    bool is_float() const noexcept { return kind_ == Tag::floating; }
    bool is_number() const noexcept { return is_int() || is_float(); }
    bool is_text() const noexcept { return kind_ == Tag::text; }
    bool is_array() const noexcept { return kind_ == Tag::array; }
    bool is_object() const noexcept { return kind_ == Tag::object; }

    // Accessors require the matching kind (checked: a mismatch throws
    // std::bad_variant_access). as_int() throws std::out_of_range for an
    // integer beyond 64 bits: a field that needs a 64-bit number reads it
    // through to_int64() and reports its own error.
    bool as_bool() const { return expect(Tag::boolean).bool_; }
    std::int64_t as_int() const {
        if (kind_ != Tag::integer) not_int64();
        return int_;
    }
    double as_float() const { return expect(Tag::floating).float_; }
    const std::string& as_text() const { return expect(Tag::text).text_; }
    std::string& as_text() { return expect(Tag::text).text_; }
    const Array& as_array() const { return expect(Tag::array).array_; }
    Array& as_array() { return expect(Tag::array).array_; }
    const Object& as_object() const { return expect(Tag::object).object_; }
    Object& as_object() { return expect(Tag::object).object_; }

    // The integer when it fits the signed 64-bit range; nothing for a wider
    // integer or any other kind.
    std::optional<std::int64_t> to_int64() const noexcept {
        if (kind_ == Tag::integer) return int_;
        return std::nullopt;
    }
    // Decimal digits of a wide integer ("-" first when negative).
    const std::string& big_int_digits() const { return expect(Tag::big_integer).text_; }
    // Decimal form of any integer.
    std::string int_text() const;

    // Replace the value in place, without a temporary (for builders).
    std::string& emplace_text(std::string_view text) {
        if (kind_ >= Tag::text) return replace_text(text);
        new (&text_) std::string(text);
        kind_ = Tag::text;
        return text_;
    }
    Array& emplace_array() {
        if (kind_ >= Tag::text) release();
        new (&array_) Array();
        kind_ = Tag::array;
        return array_;
    }
    Object& emplace_object() {
        if (kind_ >= Tag::text) release();
        new (&object_) Object();
        kind_ = Tag::object;
        return object_;
    }

    // Member lookup that tolerates non-objects: null when absent.
    const Value* find(std::string_view key) const noexcept;

    // Type-exact equality: kinds must match (true != 1 != 1.0), integers of
    // any width compare exactly, objects compare as sets of members
    // regardless of order, arrays pairwise.
    friend bool operator==(const Value& a, const Value& b) noexcept;

  private:
    // The kinds as stored: a wide integer is an integer to everyone outside,
    // but owns its digits. Everything from `text` on owns memory.
    enum class Tag : std::uint8_t {
        null,
        boolean,
        integer,
        floating,
        text,
        array,
        object,
        big_integer
    };

    // A tagged union rather than std::variant: scalars, most of any parsed
    // document, are then created, moved and destroyed without a dispatch.
    const Value& expect(Tag tag) const {
        if (kind_ != tag) wrong_kind();
        return *this;
    }
    Value& expect(Tag tag) {
        if (kind_ != tag) wrong_kind();
        return *this;
    }
    [[noreturn]] static void wrong_kind();
    [[noreturn]] void not_int64() const;
    void init_unsigned(std::uint64_t u);
    // Copies a null, boolean, integer or float over a value that holds
    // nothing that needs freeing: the eight bytes whole, whichever scalar
    // they hold.
    void copy_scalar(const Value& other) noexcept {
        std::memcpy(static_cast<void*>(&int_), static_cast<const void*>(&other.int_), sizeof int_);
        kind_ = other.kind_;
    }
    // Moves `other` into this value, which holds nothing that needs freeing.
    void take(Value&& other) noexcept;
    Value& assign(Value&& other) noexcept;
    std::string& replace_text(std::string_view text);
    // Frees a text, array or object and leaves null behind.
    void release() noexcept;

    union {
        bool bool_;
        std::int64_t int_;
        double float_;
        std::string text_;  // a text, or the digits of a wide integer
        Array array_;
        Object object_;
    };
    Tag kind_ = Tag::null;
};

// Object's small members need Value complete.
inline std::size_t Object::size() const noexcept { return members_.size(); }
inline bool Object::empty() const noexcept { return members_.empty(); }
inline Object::const_iterator Object::begin() const noexcept { return members_.begin(); }
inline Object::const_iterator Object::end() const noexcept { return members_.end(); }
inline void Object::reserve(std::size_t n) { members_.reserve(n); }
inline bool Object::contains(std::string_view key) const noexcept { return find(key) != nullptr; }
inline const std::string& Object::key_at(std::size_t i) const noexcept { return members_[i].first; }
// Parsers append every member through here; inline, the common case (no
// index yet) costs one size test.
inline Value& Object::append_null(std::string_view key) {
    members_.emplace_back(std::piecewise_construct, std::forward_as_tuple(key),
                          std::forward_as_tuple());
    if (slots_ || members_.size() >= INDEX_THRESHOLD) after_append();
    return members_.back().second;
}

}  // namespace qv::json
