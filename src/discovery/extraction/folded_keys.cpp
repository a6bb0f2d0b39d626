/*
 * Builds case-folded lookup views over JSON objects and caches them per object. The constructor
 * sorts each key into one of three shapes, copies the keys that change under folding into one
 * arena reserved up front, and records a (folded key, value) entry per member in member order.
 * Objects of more than 16 members also get a hash index. Lookups fold the wanted key the same way
 * and search the index, or the entries from the back, so a later member whose key folds alike
 * wins. ViewCache builds a view on first request after checking itself and then each parent.
 */
#include "discovery/extraction/folded_keys.h"

#include "core/text/unicode.h"

namespace qv::discovery {

namespace {

// Objects up to this size are searched linearly; larger ones get an index.
constexpr std::size_t INDEX_THRESHOLD = 16;

// folded keys are used as they stand; ascii_upper keys are folded by byte arithmetic; other keys
// hold a byte of 0x80 or more and need full Unicode case folding.
enum class KeyShape { folded, ascii_upper, other };

// A non-ASCII byte decides at once, even after an uppercase letter. For example, "SessionID" gives
// ascii_upper, "sessionid" gives folded, and an empty key gives folded.
KeyShape shape_of(std::string_view key) noexcept {
    KeyShape shape = KeyShape::folded;
    for (const char c : key) {
        const auto u = static_cast<unsigned char>(c);
        if (u >= 0x80) return KeyShape::other;
        if (u >= 'A' && u <= 'Z') shape = KeyShape::ascii_upper;
    }
    return shape;
}

}  // namespace

bool is_usable(const json::Value& value) noexcept {
    return !value.is_null() && !(value.is_text() && value.as_text().empty());
}

FoldedKeys::FoldedKeys(const json::Object& object) {
    const std::size_t count = object.size();
    entries_.reserve(count);
    // First pass: how much room the folded copies need, so the arena never
    // moves while views into it are handed out.
    std::size_t arena_size = 0;
    // Unicode folds are computed once, here, and the second pass takes them in the same order
    // through next_other; shape_of gives the same answer in both passes.
    std::vector<std::string> folded_other;
    for (const auto& [key, value] : object) {
        const KeyShape shape = shape_of(key);
        if (shape == KeyShape::ascii_upper) {
            arena_size += key.size();
        } else if (shape == KeyShape::other) {
            folded_other.push_back(text::casefold(key));
            arena_size += folded_other.back().size();
        }
    }
    // The exact total is reserved, so the later push_back and insert calls never reallocate and
    // the string_views already taken into arena_ stay valid.
    arena_.reserve(arena_size);
    std::size_t next_other = 0;
    for (const auto& [key, value] : object) {
        // A key that is already folded is viewed in the object's own storage.
        std::string_view folded = key;
        switch (shape_of(key)) {
            case KeyShape::folded:
                break;
            case KeyShape::ascii_upper: {
                const std::size_t start = arena_.size();
                for (const char c : key) {
                    arena_.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
                }
                folded = std::string_view(arena_.data() + start, key.size());
                break;
            }
            case KeyShape::other: {
                const std::string& text = folded_other[next_other++];
                // When folding leaves the key unchanged, the view points into the object instead.
                // Its size was still counted above, which only leaves spare room.
                if (text != key) {
                    const std::size_t start = arena_.size();
                    arena_.insert(arena_.end(), text.begin(), text.end());
                    folded = std::string_view(arena_.data() + start, text.size());
                }
                break;
            }
        }
        entries_.push_back(Entry{folded, &value});
    }
    // An object of 16 members is searched linearly; one of 17 gets the index.
    if (count > INDEX_THRESHOLD) {
        index_.reserve(count);
        // Assigning in member order overwrites the earlier entry for a key that folds alike.
        for (const Entry& entry : entries_) index_[entry.key] = entry.value;  // later wins
    }
}

const json::Value* FoldedKeys::find_folded(std::string_view folded) const noexcept {
    if (!index_.empty()) {
        const auto it = index_.find(folded);
        return it == index_.end() ? nullptr : it->second;
    }
    // From the back: when two keys fold alike, the later one wins.
    for (auto it = entries_.rbegin(); it != entries_.rend(); ++it) {
        if (it->key == folded) return it->value;
    }
    return nullptr;
}

// Any key is folded exactly as the constructor folded the stored keys, so both sides compare
// equal.
const json::Value* FoldedKeys::find(std::string_view key) const {
    switch (shape_of(key)) {
        case KeyShape::folded:
            return find_folded(key);
        case KeyShape::ascii_upper: {
            // The wanted keys are short names; fold them without allocating.
            char buffer[64];
            // ASCII keys of at most 64 bytes are folded on the stack; longer ones fall through to
            // casefold below.
            if (key.size() <= sizeof buffer) {
                for (std::size_t i = 0; i < key.size(); ++i) {
                    const char c = key[i];
                    buffer[i] = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
                }
                return find_folded(std::string_view(buffer, key.size()));
            }
            break;
        }
        case KeyShape::other:
            break;
    }
    return find_folded(text::casefold(key));
}

// A key that is present but unusable does not stop the search. For example, {"id": "",
// "message_id": 7} with keys {"id", "message_id"} yields 7.
const json::Value* FoldedKeys::first(std::initializer_list<std::string_view> keys) const {
    for (const std::string_view key : keys) {
        const json::Value* value = find(key);
        if (value != nullptr && is_usable(*value)) return value;
    }
    return nullptr;
}

// The whole view, including an index for large objects, is built and then discarded after this one
// call.
const json::Value* first(const json::Object& object, std::initializer_list<std::string_view> keys) {
    return FoldedKeys(object).first(keys);
}

// The lookup only reads its parents, so their views are reused but nothing is added to them.
const FoldedKeys* ViewCache::find(const json::Object* object) const {
    for (const ViewCache* cache = this; cache != nullptr; cache = cache->parent_) {
        const auto it = cache->views_.find(object);
        if (it != cache->views_.end()) return &it->second;
    }
    return nullptr;
}

// Views are keyed by the object's address. Elements of an unordered_map keep their addresses
// across rehashing, so the returned reference lasts until clear() or destruction.
const FoldedKeys& ViewCache::of(const json::Object& object) {
    if (const FoldedKeys* known = find(&object)) return *known;
    return views_.emplace(&object, FoldedKeys(object)).first->second;
}

}  // namespace qv::discovery
