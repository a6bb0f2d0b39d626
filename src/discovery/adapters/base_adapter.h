#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "core/models/conversation.h"
#include "core/models/detected_tool.h"

namespace qv::discovery {

class DiscoveryCache;

// Called with the text of each path just before it is read. Files taken
// from the discovery cache are not reported.
using PathProgress = std::function<void(const std::string& path)>;

// The number of conversations the desktop application asks for.
inline constexpr std::int64_t DEFAULT_MAX_CONVERSATIONS = 250;

// What a discovery is asked to do. Everything but the count is optional.
struct DiscoveryOptions {
    // At most this many conversations come back; 0 or less gives none.
    std::int64_t max_conversations = DEFAULT_MAX_CONVERSATIONS;
    PathProgress progress;
    // Files skipped for being larger than MAX_FILE_BYTES are appended here,
    // so that the caller can list them for the user.
    std::vector<std::filesystem::path>* oversize = nullptr;
};

// Reads one kind of tool's local histories. Adapters keep no state, so one
// instance serves any number of calls, but none is safe for concurrent use
// of the same cache or oversize list.
// Keeps the first `max` conversations (none when `max` is 0 or less): the
// one way every adapter and store reader holds to its count.
void keep_at_most(std::vector<Conversation>& conversations, std::int64_t max);

class BaseAdapter {
  public:
    virtual ~BaseAdapter() = default;

    // The tool's conversations, at most `options.max_conversations`. Text
    // files are looked up in `cache` (optional) and their outcome stored
    // there; unreadable, empty or broken sources are skipped, never
    // reported. This base version throws std::logic_error.
    virtual std::vector<Conversation> discover(const DetectedTool& tool,
                                               const DiscoveryOptions& options,
                                               DiscoveryCache* cache) const;
};

}  // namespace qv::discovery
