#include "discovery/adapters/base_adapter.h"

#include <stdexcept>

namespace qv::discovery {

std::vector<Conversation> BaseAdapter::discover(const DetectedTool& /*tool*/,
                                                const DiscoveryOptions& /*options*/,
                                                DiscoveryCache* /*cache*/) const {
    throw std::logic_error("this adapter does not implement discover");
}

}  // namespace qv::discovery
