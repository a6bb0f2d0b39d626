#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_set>

namespace qv::ui {

// Hashes texts and views alike, so a set of texts can be asked about a view
// without building a text first.
struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const noexcept {
        return std::hash<std::string_view>{}(text);
    }
};

// The record_uid values of the selected conversations. Hashed: the chats
// table asks it about every shown row whenever its selection changes.
using SelectionSet = std::unordered_set<std::string, TextHash, std::equal_to<>>;

}  // namespace qv::ui
