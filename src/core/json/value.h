#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace qv::json {

// The seven JSON kinds, kept apart: 1, 1.0 and true are three different values.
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
    Value() noexcept = default;
    Value(std::nullptr_t) noexcept {}     // NOLINT(google-explicit-constructor)
    Value(bool b) noexcept : data_(b) {}  // NOLINT(google-explicit-constructor)
    template <class I, std::enable_if_t<std::is_integral_v<I> && !std::is_same_v<I, bool>, int> = 0>
    Value(I i) noexcept
        : data_(static_cast<std::int64_t>(i)) {}            // NOLINT(google-explicit-constructor)
    Value(double d) noexcept : data_(d) {}                  // NOLINT(google-explicit-constructor)
    Value(std::string s) noexcept : data_(std::move(s)) {}  // NOLINT(google-explicit-constructor)
    Value(std::string_view s) : data_(std::string(s)) {}    // NOLINT(google-explicit-constructor)
    Value(const char* s) : data_(std::string(s)) {}         // NOLINT(google-explicit-constructor)
    Value(Array a) noexcept : data_(std::move(a)) {}        // NOLINT(google-explicit-constructor)
    Value(Object o) noexcept : data_(std::move(o)) {}       // NOLINT(google-explicit-constructor)

    Kind kind() const noexcept { return static_cast<Kind>(data_.index()); }
    bool is_null() const noexcept { return kind() == Kind::null; }
    bool is_bool() const noexcept { return kind() == Kind::boolean; }
    bool is_int() const noexcept { return kind() == Kind::integer; }
    bool is_float() const noexcept { return kind() == Kind::floating; }
    bool is_number() const noexcept { return is_int() || is_float(); }
    bool is_text() const noexcept { return kind() == Kind::text; }
    bool is_array() const noexcept { return kind() == Kind::array; }
    bool is_object() const noexcept { return kind() == Kind::object; }

    // Accessors require the matching kind (checked: a mismatch throws
    // std::bad_variant_access).
    bool as_bool() const { return std::get<bool>(data_); }
    std::int64_t as_int() const { return std::get<std::int64_t>(data_); }
    double as_float() const { return std::get<double>(data_); }
    const std::string& as_text() const { return std::get<std::string>(data_); }
    std::string& as_text() { return std::get<std::string>(data_); }
    const Array& as_array() const { return std::get<Array>(data_); }
    Array& as_array() { return std::get<Array>(data_); }
    const Object& as_object() const { return std::get<Object>(data_); }
    Object& as_object() { return std::get<Object>(data_); }

    // Replace the value in place, without a temporary (for builders).
    std::string& emplace_text(std::string_view text) { return data_.emplace<std::string>(text); }
    Array& emplace_array() { return data_.emplace<Array>(); }
    Object& emplace_object() { return data_.emplace<Object>(); }

    // Member lookup that tolerates non-objects: null when absent.
    const Value* find(std::string_view key) const noexcept;

    // Type-exact equality: kinds must match (true != 1 != 1.0), objects compare
    // as sets of members regardless of order, arrays pairwise.
    friend bool operator==(const Value& a, const Value& b) noexcept;

  private:
    std::variant<std::monostate, bool, std::int64_t, double, std::string, Array, Object> data_;
};

// Object's small members need Value complete.
inline std::size_t Object::size() const noexcept { return members_.size(); }
inline bool Object::empty() const noexcept { return members_.empty(); }
inline Object::const_iterator Object::begin() const noexcept { return members_.begin(); }
inline Object::const_iterator Object::end() const noexcept { return members_.end(); }
inline void Object::reserve(std::size_t n) { members_.reserve(n); }
inline bool Object::contains(std::string_view key) const noexcept { return find(key) != nullptr; }
inline const std::string& Object::key_at(std::size_t i) const noexcept { return members_[i].first; }

}  // namespace qv::json
