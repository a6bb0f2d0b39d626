#pragma once

#include <cstddef>
#include <filesystem>
#include <future>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/fs/files.h"
#include "core/models/conversation.h"
#include "core/models/detected_tool.h"
#include "discovery/cache/cache_file.h"
#include "discovery/cache/cache_spool.h"
#include "discovery/extraction/file_status.h"

namespace qv::discovery {

// Version of the rules that turn a history file into conversations; entries
// made under another version are read afresh. 2: the readers of the
// concrete formats (discovery/formats).
inline constexpr std::int64_t PARSER_VERSION = 2;
inline constexpr std::size_t DEFAULT_MAX_CACHE_ENTRIES = 5000;
// An entry this small is kept whatever the size of its file.
inline constexpr std::size_t ALWAYS_CACHED_BYTES = 16 * 1024;
// Beyond that, an entry is kept while its encoded form is at most this many
// times the size of its file(s). Measured (bench/cache_bench.cpp, CPU):
// a byte of form is built into records 6.5 times (a million one-line
// messages) to 13 times (a long Claude Code transcript) faster than a byte
// of the history file is read, and real forms take 0.7 to 1.1 times their
// files; at twice its file an entry still loads in a third of the time or
// less, which leaves room for shapes the benchmarks do not cover.
inline constexpr std::size_t MAX_FORM_TO_FILE = 2;
// The largest cache file that is loaded, and so the largest one written: a
// save leaves out what would not fit, so that whatever is written can be
// read back.
inline constexpr std::size_t MAX_CACHE_BYTES = std::size_t{1} << 30;

// Remembers what each text history file yielded, so that a file whose
// modification time and size are unchanged is not parsed again in the next
// run. The file ("discovery-cache.json", in the form of cache_file.h) is
// read on first use and written by save(); a missing, damaged, foreign or
// older file counts as empty, and the cache never reports an error. Not
// safe for concurrent use.
//
// The cache must always pay. Loading the file is one read; an entry's
// records are built from its bytes only when it is hit, which costs a
// copy of its texts and the making of its messages, where reading the
// history file again costs parsing it too. So an entry is kept only when
// its encoded form is at most MAX_FORM_TO_FILE times the size of the file
// (or files) it stands for, or at most ALWAYS_CACHED_BYTES (building that
// costs less than opening even a tiny file). Otherwise the file keeps its
// status alone ("not cached"), so that the next run reads the history file
// without encoding, measuring and dropping its form again.
class DiscoveryCache {
  public:
    struct Lookup {
        bool hit = false;
        // On a hit: the conversations the file gave (none, one, or one per
        // session for a file that keeps several).
        std::vector<Conversation> conversations;
    };

    // Without a path the cache lives in memory only and is never written.
    explicit DiscoveryCache(std::optional<std::filesystem::path> path = std::nullopt,
                            std::size_t max_entries = DEFAULT_MAX_CACHE_ENTRIES,
                            std::size_t max_bytes = MAX_CACHE_BYTES);
    ~DiscoveryCache();
    DiscoveryCache(const DiscoveryCache&) = delete;
    DiscoveryCache& operator=(const DiscoveryCache&) = delete;

    // A hit needs an entry for the file and tool made from the same status,
    // size limit and parser version. A rebuilt conversation keeps its
    // record_uid and every field as stored; an entry whose form cannot be
    // read is a miss.
    Lookup lookup(const std::filesystem::path& file, const FileStatus& status,
                  const DetectedTool& tool);

    // lookup() in steps, for a caller that builds the records on another
    // thread: the form of a hit (cache_file::decode() turns it into the
    // conversations on any thread, while `keep` holds its bytes); and, should
    // it prove unreadable there, forget_form(), after which the file misses.
    struct Form {
        std::string_view bytes;
        std::shared_ptr<const void> keep;
    };
    std::optional<Form> find_form(const std::filesystem::path& file, const FileStatus& status,
                                  const DetectedTool& tool);
    void forget_form(const std::filesystem::path& file, const DetectedTool& tool);

    // Records the outcome of reading `file` for `tool`, replacing any earlier
    // one. Nothing is stored when a conversation has no dictionary form.
    void store(const std::filesystem::path& file, const FileStatus& status,
               const DetectedTool& tool, const std::optional<Conversation>& conversation);
    // The same for a file (or a session kept in several files, under the
    // path that stands for it) that gave any number of conversations.
    void store(const std::filesystem::path& file, const FileStatus& status,
               const DetectedTool& tool, const std::vector<Conversation>& conversations);

    // store() in steps, for a caller that encodes on another thread:
    // begin_store() and end_store() here, encode() on any thread in between,
    // while the conversations stay as they are. Nothing is to be stored
    // when begin_store() gives none.
    struct Storing {
        std::string key;
        cache_file::Status status;
        std::int64_t file_bytes = 0;
        // Room for the record's head when it goes to the spool, then the form.
        std::string record{};
        std::size_t head = 0;
        bool encoded = false;
    };
    std::optional<Storing> begin_store(const std::filesystem::path& file, const FileStatus& status,
                                       const DetectedTool& tool,
                                       std::span<const Conversation> conversations);
    static void encode(Storing& storing, std::span<const Conversation> conversations) noexcept;
    void end_store(Storing storing);

    // Drops the entries of files that are gone, damaged ones and, beyond the
    // size limit, those of the least recently modified files, and leaves out
    // whatever would take the file beyond its byte limit; then replaces the cache
    // file at once (a temporary sibling renamed over it), so that it is
    // always either the old or the new file. Does nothing for a cache
    // without a path or one not used in this run, and writes nothing when
    // the file already holds exactly these entries; a failure leaves the old
    // file in place.
    void save();
    // The same, with the file written and flushed on a thread of its own,
    // so that the caller goes on at once: on a first run that is hundreds of
    // megabytes. The cache stays usable meanwhile (the thread writes the
    // entries as they stood); the next save, wait_for_save() and the
    // destructor wait for the write to end.
    void save_in_background();
    // Waits for a save still being written; the next use of the cache reads
    // the file it wrote.
    void wait_for_save() noexcept;

    const std::optional<std::filesystem::path>& path() const noexcept { return path_; }
    std::size_t size();

    // "<home>/.quenvarro-studio/discovery-cache.json". The home folder is
    // $QUENVARRO_HOME when set (tests use it), else the user's home folder.
    static std::filesystem::path default_path();

  private:
    // One file's entry: its status and the encoded form of what it gave,
    // which is decoded at each hit. The form lies in the loaded file's
    // bytes, in the spool for an entry stored in this run, or in a block of
    // its own when there is no spool (or no room in it).
    struct Entry {
        cache_file::Status status;
        enum class Kind {
            cached,
            // What the file gave costs more to load than the file itself:
            // only the status is kept, and every lookup misses.
            not_cached,
            // Its form proved unreadable at a lookup: left out at the next save.
            damaged,
        } kind = Kind::cached;
        std::string_view form;
        // What holds the form's bytes: the loaded file, or the entry's own.
        std::shared_ptr<const void> block;
        // For a form in the spool instead: where it starts there, and its size.
        static constexpr std::uint64_t NOT_SPOOLED = ~std::uint64_t{0};
        std::uint64_t spooled_at = NOT_SPOOLED;
        std::size_t spooled_bytes = 0;

        bool spooled() const noexcept { return spooled_at != NOT_SPOOLED; }
    };

    using Entries = std::vector<std::pair<std::string, Entry>>;

    void load();
    void store_all(const std::filesystem::path& file, const FileStatus& status,
                   const DetectedTool& tool, std::span<const Conversation> conversations);
    // The spool of this run, opened at the first store; none without a path
    // or when no temporary can be made.
    CacheSpool* spool();
    // Starts the save that turns the spool into the cache file, when it
    // holds exactly the records of `entries` that lie in it; false when not.
    bool finish_spool(const Entries& entries);
    // Moves the forms of spooled entries back into memory and drops the spool.
    void unspool();
    Entry* find(const std::string& key);
    void put(std::string key, Entry entry);
    // Finds the entries again after some were dropped.
    void reindex();
    // Drops what a save leaves out (see save()); whether the file is to be
    // written, which it is not when it already holds these entries.
    bool entries_to_save();
    // Replaces the file at `path` by these entries; false when it could not.
    static bool write_file(const std::filesystem::path& path, const Entries& entries,
                           std::size_t max_bytes) noexcept;
    // The entries that fit within the byte limit, handed on in blocks.
    static void write_entries(const Entries& entries, std::size_t max_bytes,
                              const fs::ByteSink& sink);

    std::optional<std::filesystem::path> path_;
    std::size_t max_entries_;
    std::size_t max_bytes_;
    bool loaded_ = false;
    // Set once the spool became the cache file: the entries are that file's,
    // read at the next use.
    bool reread_ = false;
    // Whether the entries differ from the cache file's (or the file was
    // unusable): an unchanged cache is not written again.
    bool dirty_ = false;
    // In the order of the file, new keys last.
    Entries entries_;
    // The write save_in_background() started: whether it succeeded.
    std::future<bool> pending_;
    std::unique_ptr<CacheSpool> spool_;
    bool spool_tried_ = false;
    // Whether pending_ is the spool's own save.
    bool spool_saving_ = false;
    std::unordered_map<std::string, std::size_t> positions_;
};

// The cache key of a file and tool: the resolved path, case-folded, a NUL,
// then the tool's id.
std::string cache_key(const std::filesystem::path& file, const DetectedTool& tool);

}  // namespace qv::discovery
