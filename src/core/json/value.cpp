/*
 * Implements the out-of-line parts of Object and Value. Object keeps its members in a vector in
 * insertion order. Lookups scan that vector linearly until the object reaches INDEX_THRESHOLD
 * members. From then on they probe an open-addressing table of member index + 1, which is rebuilt
 * whole on erase and whenever it would grow past half full. Value is a hand-managed tagged union:
 * take, release and assign construct and destroy the owning members (text, digits, array, object)
 * in place. Wide integers are stored as decimal digits without leading zeros, so equality can
 * compare their text.
 */
#include "core/json/value.h"

#include <charconv>
#include <functional>
#include <limits>
#include <new>
#include <stdexcept>
#include <variant>

namespace qv::json {

namespace {

// The index capacity is always a power of two, so callers mask this hash instead of taking a
// remainder.
std::size_t hash_key(std::string_view key) noexcept { return std::hash<std::string_view>{}(key); }

}  // namespace

const char* kind_name(Kind kind) noexcept {
    switch (kind) {
        case Kind::null:
            return "null";
        case Kind::boolean:
            return "bool";
        case Kind::integer:
            return "int";
        case Kind::floating:
            return "float";
        case Kind::text:
            return "str";
        case Kind::array:
            return "list";
        case Kind::object:
            return "dict";
    }
    // Reached only for a Kind value outside the listed enumerators.
    return "unknown";
}

Object::Object(std::initializer_list<Member> members) {
    members_.reserve(members.size());
    // Goes through set, so a key repeated in the list keeps its first position but takes the later
    // value.
    for (const auto& m : members) set(m.first, m.second);
}

// Deep-copies the index, so the copy never shares a slot table with the source.
Object::Object(const Object& other)
    : members_(other.members_),
      slots_(other.slots_ ? std::make_unique<std::vector<std::uint32_t>>(*other.slots_) : nullptr) {
}
Object::Object(Object&& other) noexcept = default;
Object& Object::operator=(const Object& other) {
    // Builds the copy first, so a throwing copy leaves *this unchanged.
    if (this != &other) *this = Object(other);
    return *this;
}
Object& Object::operator=(Object&& other) noexcept = default;
Object::~Object() = default;

// Returns the member's position, or members_.size() when the key is absent. Probing always ends,
// because the table is kept at most half full and so always has a free slot.
std::size_t Object::lookup(std::string_view key) const noexcept {
    if (!slots_) {
        for (std::size_t i = 0; i < members_.size(); ++i) {
            if (members_[i].first == key) return i;
        }
        return members_.size();
    }
    const std::vector<std::uint32_t>& slots = *slots_;
    const std::size_t mask = slots.size() - 1;
    for (std::size_t pos = hash_key(key) & mask;; pos = (pos + 1) & mask) {
        const std::uint32_t slot = slots[pos];
        // A free slot ends the probe chain. Erase rebuilds the whole table rather than clearing
        // one slot, so chains never have gaps.
        if (slot == 0) return members_.size();
        if (members_[slot - 1].first == key) return slot - 1;
    }
}

// Takes the first free slot at or after the hash position and stores i + 1, because 0 marks a free
// slot.
void Object::index_member(std::size_t i) {
    std::vector<std::uint32_t>& slots = *slots_;
    const std::size_t mask = slots.size() - 1;
    std::size_t pos = hash_key(members_[i].first) & mask;
    while (slots[pos] != 0) pos = (pos + 1) & mask;
    slots[pos] = static_cast<std::uint32_t>(i + 1);
}

// Drops the index below the threshold. Otherwise the capacity is a power of two, at least 32 and
// at least twice the member count: 12 members gets 32 slots, and 40 members gets 128 slots, since
// 64 < 80.
void Object::rebuild_index() {
    if (members_.size() < INDEX_THRESHOLD) {
        slots_.reset();
        return;
    }
    std::size_t capacity = 32;
    while (capacity < members_.size() * 2) capacity *= 2;
    slots_ = std::make_unique<std::vector<std::uint32_t>>(capacity, 0);
    for (std::size_t i = 0; i < members_.size(); ++i) index_member(i);
}

const Value* Object::find(std::string_view key) const noexcept {
    const std::size_t i = lookup(key);
    return i < members_.size() ? &members_[i].second : nullptr;
}

Value* Object::find(std::string_view key) noexcept {
    const std::size_t i = lookup(key);
    return i < members_.size() ? &members_[i].second : nullptr;
}

void Object::append_unchecked(std::string key, Value value) {
    members_.emplace_back(std::move(key), std::move(value));
    after_append();
}

// The first append that reaches the threshold builds the index. Later, the 17th member in a
// 32-slot table (34 > 32) forces a rebuild to 64 slots; otherwise only the new member is indexed.
void Object::after_append() {
    if (!slots_) {
        if (members_.size() >= INDEX_THRESHOLD) rebuild_index();
    } else if (members_.size() * 2 > slots_->size()) {
        rebuild_index();
    } else {
        index_member(members_.size() - 1);
    }
}

Value& Object::set(std::string key, Value value) {
    const std::size_t i = lookup(key);
    if (i < members_.size()) {
        // Replacing in place keeps both the position and the index entry valid.
        members_[i].second = std::move(value);
        return members_[i].second;
    }
    append_unchecked(std::move(key), std::move(value));
    return members_.back().second;
}

bool Object::insert_new(std::string key, Value value) {
    if (lookup(key) < members_.size()) return false;
    append_unchecked(std::move(key), std::move(value));
    return true;
}

bool Object::erase(std::string_view key) {
    const std::size_t i = lookup(key);
    if (i >= members_.size()) return false;
    // Every later member shifts down one place, so every stored index past i is stale; the full
    // rebuild fixes this, and also drops the index when the object falls below the threshold.
    members_.erase(members_.begin() + static_cast<std::ptrdiff_t>(i));
    rebuild_index();
    return true;
}

Value& Object::value_at(std::size_t i) noexcept { return members_[i].second; }
const Value& Object::value_at(std::size_t i) const noexcept { return members_[i].second; }

void Value::wrong_kind() { throw std::bad_variant_access(); }

void Value::not_int64() const {
    // Separates the out-of-range case from a plain kind mismatch, so callers get std::out_of_range
    // for a wide integer.
    if (kind_ == Tag::big_integer)
        throw std::out_of_range("integer " + text_ + " is beyond the signed 64-bit range");
    wrong_kind();
}

void Value::init_unsigned(std::uint64_t u) {
    // Values up to INT64_MAX are held as an integer; larger ones are held as digits, so 2^63
    // becomes the text "9223372036854775808".
    if (u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        int_ = static_cast<std::int64_t>(u);
        kind_ = Tag::integer;
        return;
    }
    new (&text_) std::string(std::to_string(u));
    kind_ = Tag::big_integer;
}

// Worked examples: "-007" gives magnitude "7" and then Value(-7); "-000" gives Value(0), so there
// is no negative zero; "" and "-" give nullopt.
std::optional<Value> Value::integer_from_digits(std::string_view digits) {
    const bool negative = !digits.empty() && digits.front() == '-';
    std::string_view magnitude = digits.substr(negative ? 1 : 0);
    if (magnitude.empty() || magnitude.find_first_not_of("0123456789") != std::string_view::npos)
        return std::nullopt;
    const std::size_t nonzero = magnitude.find_first_not_of('0');
    if (nonzero == std::string_view::npos) return Value(0);
    magnitude.remove_prefix(nonzero);
    std::string text;
    text.reserve(magnitude.size() + 1);
    if (negative) text += '-';
    text += magnitude;
    // A number with 19 digits may still overflow: "9999999999999999999" fails from_chars and is
    // kept as digits, while "-9223372036854775808" fits.
    if (magnitude.size() <= 19) {
        std::int64_t i = 0;
        const auto res = std::from_chars(text.data(), text.data() + text.size(), i);
        if (res.ec == std::errc()) return Value(i);
    }
    Value wide;
    new (&wide.text_) std::string(std::move(text));
    wide.kind_ = Tag::big_integer;
    return wide;
}

std::string Value::int_text() const {
    if (kind_ == Tag::big_integer) return text_;
    return std::to_string(as_int());
}

// For null and boolean, the eight bytes are zeroed first, so copy_scalar may later copy them
// whole. `other` keeps its tag and a moved-from member, which its destructor still frees.
void Value::take(Value&& other) noexcept {
    switch (other.kind_) {
        case Tag::null:
            int_ = 0;
            break;
        case Tag::boolean:
            int_ = 0;
            bool_ = other.bool_;
            break;
        case Tag::integer:
            int_ = other.int_;
            break;
        case Tag::floating:
            float_ = other.float_;
            break;
        case Tag::text:
        case Tag::big_integer:
            new (&text_) std::string(std::move(other.text_));
            break;
        case Tag::array:
            new (&array_) Array(std::move(other.array_));
            break;
        case Tag::object:
            new (&object_) Object(std::move(other.object_));
            break;
    }
    kind_ = other.kind_;
}

// Afterwards the value is a valid null, so it can be reused or destroyed again.
void Value::release() noexcept {
    switch (kind_) {
        case Tag::text:
        case Tag::big_integer:
            text_.~basic_string();
            break;
        case Tag::array:
            array_.~Array();
            break;
        case Tag::object:
            object_.~Object();
            break;
        default:
            break;
    }
    int_ = 0;
    kind_ = Tag::null;
}

Value::Value(const Value& other) {
    // Scalars return early because copy_scalar sets kind_ itself; owning kinds set the tag only
    // after their member is built.
    switch (other.kind_) {
        case Tag::text:
        case Tag::big_integer:
            new (&text_) std::string(other.text_);
            break;
        case Tag::array:
            new (&array_) Array(other.array_);
            break;
        case Tag::object:
            new (&object_) Object(other.object_);
            break;
        case Tag::null:
        case Tag::boolean:
        case Tag::integer:
        case Tag::floating:
            copy_scalar(other);
            return;
    }
    kind_ = other.kind_;
}

// Reached from the move assignment only when one side owns memory.
Value& Value::assign(Value&& other) noexcept {
    if (this == &other) return *this;
    if (kind_ < Tag::text) {
        // Nothing here to free, so `other` cannot live inside this value.
        take(std::move(other));
    } else {
        // `other` may be part of what is freed: move it out first.
        Value keep(std::move(other));
        release();
        take(std::move(keep));
    }
    return *this;
}

Value& Value::operator=(const Value& other) {
    // Copies into a temporary and then moves it in, so a throwing copy leaves this value
    // untouched.
    if (this != &other) *this = Value(other);
    return *this;
}

std::string& Value::replace_text(std::string_view text) {
    // The text may be part of what is freed.
    std::string copy(text);
    release();
    new (&text_) std::string(std::move(copy));
    kind_ = Tag::text;
    return text_;
}

const Value* Value::find(std::string_view key) const noexcept {
    // Returns null for a non-object instead of throwing.
    if (!is_object()) return nullptr;
    return as_object().find(key);
}

bool operator==(const Value& a, const Value& b) noexcept {
    // Compares stored tags: a wide integer never equals a 64-bit one, which is consistent because
    // in-range values are always stored as plain integers.
    if (a.kind_ != b.kind_) return false;
    switch (a.kind_) {
        case Value::Tag::null:
            return true;
        case Value::Tag::boolean:
            return a.bool_ == b.bool_;
        case Value::Tag::integer:
            return a.int_ == b.int_;
        case Value::Tag::floating:
            // IEEE comparison: NaN is unequal to itself, and 0.0 equals -0.0.
            return a.float_ == b.float_;
        case Value::Tag::text:
        case Value::Tag::big_integer:
            // Wide integers are held without leading zeros, so equal numbers
            // have equal digits.
            return a.text_ == b.text_;
        case Value::Tag::array:
            return a.array_ == b.array_;
        case Value::Tag::object:
            return a.object_ == b.object_;
    }
    return false;
}

bool operator==(const Object& a, const Object& b) noexcept {
    // With equal sizes, each key of `a` is looked up in `b`, so member order does not matter.
    if (a.size() != b.size()) return false;
    for (const auto& [key, value] : a) {
        const Value* other = b.find(key);
        if (other == nullptr || !(*other == value)) return false;
    }
    return true;
}

}  // namespace qv::json
