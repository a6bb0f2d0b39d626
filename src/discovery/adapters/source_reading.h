#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <unordered_set>
#include <vector>

#include "core/models/conversation.h"
#include "core/models/detected_tool.h"
#include "discovery/adapters/base_adapter.h"
#include "discovery/adapters/file_walk.h"

namespace qv::discovery {

class DiscoveryCache;

// At most this many sources are read per discovery: a file, a session kept
// in several files, or an SQLite store (the number of files a walk hands
// over when every source is one file).
inline constexpr std::size_t MAX_SOURCES_READ = DEFAULT_MAX_FILES;

// Reads the files a walk found as sources, in the walk's order. A file that
// a reader of a concrete format knows stands for its whole source (a
// session kept in several files, which that reader gathers from disk
// within its own limits); the source is read once, and its other files are
// passed over when the walk meets them. Any other file is read by the
// generic rules, an SQLite store by the generic SQLite reader. Text sources
// go through the cache: one file under its own status, a session of several
// files under the path that stands for it, with the newest modification
// time and the total size of its files.
class SourceReading {
  public:
    SourceReading(const DetectedTool& tool, const DiscoveryOptions& options, DiscoveryCache* cache);

    // Reads the source `path` belongs to, unless it was read already,
    // adding at most `room` conversations to `out`.
    void read(const std::filesystem::path& path, std::vector<Conversation>& out, std::int64_t room);

    // How many sources have been read (cache hits included).
    std::size_t sources_read() const noexcept { return sources_read_; }

  private:
    void report(const std::filesystem::path& path) const;

    const DetectedTool& tool_;
    const DiscoveryOptions& options_;
    DiscoveryCache* cache_;
    std::size_t sources_read_ = 0;
    // Keys (formats::path_key) of the sources read and of their files.
    std::unordered_set<std::string> sources_;
    std::unordered_set<std::string> files_;
};

}  // namespace qv::discovery
