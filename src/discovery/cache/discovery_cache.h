#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/fs/files.h"
#include "core/json/value.h"
#include "core/models/conversation.h"
#include "core/models/detected_tool.h"
#include "discovery/extraction/file_status.h"

namespace qv::discovery {

// Version of the cache file's layout.
inline constexpr std::int64_t CACHE_VERSION = 1;
// Version of the rules that turn a history file into conversations; entries
// made under another version are read afresh. 2: the readers of the
// concrete formats (discovery/formats).
inline constexpr std::int64_t PARSER_VERSION = 2;
inline constexpr std::size_t DEFAULT_MAX_CACHE_ENTRIES = 5000;
// The largest cache file that is loaded, and so the largest one written: a
// save leaves out what would not fit, so that whatever is written can be
// read back.
inline constexpr std::size_t MAX_CACHE_BYTES = std::size_t{1} << 30;

// Remembers what each text history file yielded, so that a file whose
// modification time and size are unchanged is not parsed again in the next
// run. The file ("discovery-cache.json") is read on first use and written by
// save(); a missing, damaged or foreign file counts as empty, and the cache
// never reports an error. Not safe for concurrent use.
//
// The cache must always pay: loading an entry parses its JSON and builds the
// records again, the same work as reading the history file, so an entry is
// kept only while its written form is at most twice the size of the file
// (or files) it stands for, or at most 16 KiB (loading that costs about
// what opening and reading even a tiny file does). Otherwise the file keeps a small "cached": false
// entry under the same status, so that the next run reads the history file without making,
// measuring and dropping the large form again.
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

    // A hit needs an entry for the file and tool made from the same status,
    // size limit and parser version. A rebuilt conversation keeps its
    // record_uid and every field as stored.
    Lookup lookup(const std::filesystem::path& file, const FileStatus& status,
                  const DetectedTool& tool);

    // Records the outcome of reading `file` for `tool`, replacing any earlier
    // one. Nothing is stored when a conversation has no dictionary form.
    void store(const std::filesystem::path& file, const FileStatus& status,
               const DetectedTool& tool, const std::optional<Conversation>& conversation);
    // The same for a file (or a session kept in several files, under the
    // path that stands for it) that gave any number of conversations.
    void store(const std::filesystem::path& file, const FileStatus& status,
               const DetectedTool& tool, std::vector<Conversation> conversations);

    // Drops the entries of files that are gone and, beyond the size limit,
    // those of the least recently modified files, and whatever would take
    // the file beyond its byte limit; then replaces the cache
    // file at once (a temporary sibling renamed over it), so that it is
    // always either the old or the new file. Does nothing for a cache
    // without a path or one not used in this run, and writes nothing when
    // the file already holds exactly these entries; a failure leaves the old
    // file in place.
    void save();

    const std::optional<std::filesystem::path>& path() const noexcept { return path_; }
    std::size_t size();

    // "<home>/.quenvarro-studio/discovery-cache.json". The home folder is
    // $QUENVARRO_HOME when set (tests use it), else the user's home folder.
    static std::filesystem::path default_path();

  private:
    // One file's entry. The conversation is held as a record rather than in
    // its dictionary form: a hit is then a plain copy, and the record takes
    // well under the memory of the form. The form is made again for writing.
    struct Entry {
        // The stored members besides the conversation: times, size, versions.
        json::Object fields;
        // What the file gave. The file keeps none or one under
        // "conversation" (an object or null), more under "conversations".
        std::vector<Conversation> conversations;
        // What the file gave costs more to load than the file itself: only
        // the status is kept ("cached": false), and every lookup misses.
        bool not_cached = false;
    };

    void load();
    // An entry as the file holds it; none when it is damaged.
    static std::optional<Entry> entry_from(json::Object stored);
    Entry* find(const std::string& key);
    void put(std::string key, Entry entry);
    // Turns the entries whose form is larger than their files into
    // not-cached ones while writing them.
    void write_document(const fs::ByteSink& sink);
    // An entry's "conversation" or "conversations" member and its closing
    // brace.
    static void write_conversations(const std::vector<Conversation>& conversations,
                                    std::string& out);

    std::optional<std::filesystem::path> path_;
    std::size_t max_entries_;
    std::size_t max_bytes_;
    bool loaded_ = false;
    // Whether the entries differ from the cache file's (or the file was
    // unusable): an unchanged cache is not written again.
    bool dirty_ = false;
    // In the order of the file, new keys last.
    std::vector<std::pair<std::string, Entry>> entries_;
    std::unordered_map<std::string, std::size_t> positions_;
};

// The cache key of a file and tool: the resolved path, case-folded, a NUL,
// then the tool's id.
std::string cache_key(const std::filesystem::path& file, const DetectedTool& tool);

}  // namespace qv::discovery
