#pragma once

#include <vector>

namespace qv {

// The selected records of a sequence, in order, as copies. A record type
// without a `selected` mark has no selected items.
template <class Record>
std::vector<Record> selected_items(const std::vector<Record>& items) {
    std::vector<Record> out;
    if constexpr (requires(const Record& r) { static_cast<bool>(r.selected); }) {
        for (const Record& item : items) {
            if (item.selected) out.push_back(item);
        }
    }
    return out;
}

}  // namespace qv
