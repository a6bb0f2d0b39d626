#pragma once

#include <cstddef>
#include <deque>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "core/concurrency/job_queue.h"
#include "core/models/conversation.h"
#include "core/models/detected_tool.h"
#include "discovery/adapters/base_adapter.h"
#include "discovery/adapters/file_walk.h"
#include "discovery/cache/discovery_cache.h"
#include "discovery/extraction/file_status.h"
#include "discovery/formats/format_reader.h"
#include "discovery/formats/shape_probe.h"

namespace qv::discovery {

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
//
// The cache's own work is done beside the reading: a hit's records are
// built on other threads (a warm run is little else), and what a read gave
// is encoded for the cache while the next file is read. The cache itself is
// only used on the calling thread.
class SourceReading {
  public:
    SourceReading(const DetectedTool& tool, const DiscoveryOptions& options, DiscoveryCache* cache);
    ~SourceReading();
    SourceReading(const SourceReading&) = delete;
    SourceReading& operator=(const SourceReading&) = delete;

    // Reads the source `path` belongs to, unless it was read already,
    // keeping at most `room` of its conversations.
    void read(const std::filesystem::path& path, std::int64_t room);

    // The conversations kept so far, those still being built included.
    std::size_t collected() const noexcept { return out_.size() + promised_; }
    // How many sources have been read (cache hits included).
    std::size_t sources_read() const noexcept { return sources_read_; }

    // Every conversation kept, in the order of the reads.
    std::vector<Conversation> finish();

  private:
    // Reads whose work may be waiting at most: a queue that falls behind
    // (one core, a slow encoding) must not hold the forms of a whole tree.
    static constexpr std::size_t MAX_SLOTS_AHEAD = 16;

    // What one read gave, kept in order until the work on it is done.
    struct Slot {
        std::vector<Conversation> conversations;
        std::int64_t room = 0;
        // How many of its conversations it adds to collected().
        std::size_t kept = 0;
        std::optional<concurrency::JobQueue::Ticket> job;
        // A hit being decoded: its form, what it gave, and the file or
        // source to read instead should the form prove damaged.
        std::optional<DiscoveryCache::Form> form;
        std::optional<std::vector<Conversation>> decoded;
        std::filesystem::path cached_path;
        std::optional<formats::Source> source;
        // What was read, being encoded for the cache.
        std::optional<DiscoveryCache::Storing> storing;
    };

    void read_source(const std::filesystem::path& path, std::int64_t room);
    // A hit for this path and status (of this source, when it is one)
    // becomes a slot whose records are built on another thread; false on a
    // miss.
    bool decode_hit(const std::filesystem::path& cached_path, const FileStatus& status,
                    const formats::Source* source, std::int64_t room);
    // Keeps what a read gave, storing it in the cache (under `cached_path`
    // and `status`) when there is one.
    void keep(std::vector<Conversation> read, std::int64_t room,
              const std::filesystem::path* cached_path, const std::optional<FileStatus>& status);
    void add(std::unique_ptr<Slot> slot);
    // Moves the slots whose work is done into the output, in order, waiting
    // for the first ones while more than `left` would be left.
    void take(std::size_t left);
    // The source a probed file stands for, when a reader of this tool's
    // formats knows it.
    std::optional<formats::Source> source_of(const std::optional<formats::ShapeProbe>& probe) const;
    // What the generic rules make of a file: one conversation or none.
    std::vector<Conversation> generic(const std::filesystem::path& path,
                                      const std::optional<formats::ShapeProbe>& probe) const;
    // Reads the file of a hit whose form proved damaged.
    std::vector<Conversation> read_again(const Slot& slot);
    concurrency::JobQueue& jobs();
    void report(const std::filesystem::path& path) const;

    const DetectedTool& tool_;
    const DiscoveryOptions& options_;
    DiscoveryCache* cache_;
    std::size_t sources_read_ = 0;
    // Keys (formats::path_key) of the sources read and of their files.
    std::unordered_set<std::string> sources_;
    std::unordered_set<std::string> files_;
    std::vector<Conversation> out_;
    std::size_t promised_ = 0;
    std::deque<std::unique_ptr<Slot>> slots_;
    // Last, so that it stops before the slots its jobs use are gone.
    std::unique_ptr<concurrency::JobQueue> jobs_;
};

}  // namespace qv::discovery
