/*
 * Holds the count cut that adapters and readers share, and the base discover, which throws
 * std::logic_error for an adapter that does not override it.
 */
#include "discovery/adapters/base_adapter.h"

#include <algorithm>
#include <stdexcept>

namespace qv::discovery {

void keep_at_most(std::vector<Conversation>& conversations, std::int64_t max) {
    // A negative max clamps to 0, so the cast can never wrap into a huge count.
    const auto kept = static_cast<std::size_t>(std::max<std::int64_t>(max, 0));
    if (conversations.size() > kept) conversations.resize(kept);
}

std::vector<Conversation> BaseAdapter::discover(const DetectedTool& /*tool*/,
                                                const DiscoveryOptions& /*options*/,
                                                DiscoveryCache* /*cache*/) const {
    throw std::logic_error("this adapter does not implement discover");
}

}  // namespace qv::discovery
