#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/json/value.h"

namespace qv::discovery {

// An object's members looked up by case-folded key. Other tools spell their
// keys as they like ("sessionId", "SessionID"), so every lookup of this
// module goes through such a view. It is built once per object and then
// serves any number of lookups; when two keys fold alike, the later member
// wins. The view points into the object, which must outlive it.
class FoldedKeys {
  public:
    explicit FoldedKeys(const json::Object& object);
    FoldedKeys(FoldedKeys&&) noexcept = default;
    FoldedKeys& operator=(FoldedKeys&&) noexcept = default;
    FoldedKeys(const FoldedKeys&) = delete;
    FoldedKeys& operator=(const FoldedKeys&) = delete;

    // The member whose key folds like `key` (folded here), or null.
    const json::Value* find(std::string_view key) const;

    // The value under the first of `keys` that has a usable one: present,
    // not null and not the empty text (0, false, [] and {} do count).
    const json::Value* first(std::initializer_list<std::string_view> keys) const;

  private:
    const json::Value* find_folded(std::string_view folded) const noexcept;

    struct Entry {
        std::string_view key;  // the folded key, in the object or in arena_
        const json::Value* value;
    };

    std::vector<Entry> entries_;
    // Folded keys that differ from the originals. A vector keeps its buffer
    // when the view is moved, so views into it stay valid.
    std::vector<char> arena_;
    // Large objects get a hash index (folded key -> entry), later keys winning.
    std::unordered_map<std::string_view, const json::Value*> index_;
};

// `_first` for a single lookup: builds the view and looks the keys up.
// Callers with several lookups on one object keep a FoldedKeys instead.
const json::Value* first(const json::Object& object, std::initializer_list<std::string_view> keys);

// Usable in the sense of `first`: not null and not the empty text.
bool is_usable(const json::Value& value) noexcept;

// Folded views of the objects met during one piece of work, each built on
// first use. A cache may fall back to an enclosing one, so that the views
// built while an element was turned into a message serve again when the
// same element is walked into.
class ViewCache {
  public:
    explicit ViewCache(const ViewCache* parent = nullptr) : parent_(parent) {}
    ViewCache(ViewCache&&) noexcept = default;
    ViewCache(const ViewCache&) = delete;
    ViewCache& operator=(const ViewCache&) = delete;

    const FoldedKeys& of(const json::Object& object);
    void clear() { views_.clear(); }

  private:
    const FoldedKeys* find(const json::Object* object) const;

    std::unordered_map<const json::Object*, FoldedKeys> views_;
    const ViewCache* parent_;
};

}  // namespace qv::discovery
