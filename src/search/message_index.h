#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/models/conversation.h"
#include "core/progress.h"

// The full-text index of every message of the archive: the program's own
// SQLite files (FTS5) in its state folder. Only message texts are indexed,
// cut into words by search/word_tokens.h. The conversations are shared out
// over INDEX_PARTS files by their ids, each a whole index of its share,
// which are updated side by side on threads of their own and searched
// together. A file is rebuilt from scratch when it cannot be opened, fails
// its check or was written by another version of the index; it never
// touches a tool's store.
namespace qv::search {

// Bumped whenever the tables or the way words are cut change: an index of
// another version is thrown away and built again.
inline constexpr int INDEX_VERSION = 4;
// The first file; the others are named after it ("search-index-2.sqlite").
inline constexpr std::string_view INDEX_FILE_NAME = "search-index.sqlite";
inline constexpr std::size_t INDEX_PARTS = 2;

// What an update did.
struct IndexUpdate {
    std::size_t indexed = 0;       // conversations (re)indexed
    std::size_t unchanged = 0;     // conversations left as they were
    std::size_t removed = 0;       // conversations no longer in the archive
    std::uint64_t text_bytes = 0;  // message text indexed
};

struct SearchOptions {
    std::string tool_id;     // only this tool's conversations; empty: all
    std::size_t limit = 50;  // most conversations returned
};

// A conversation with messages that hold every word of the query.
struct ConversationHit {
    std::string id;
    std::string record_uid;
    std::string title;
    std::string source_tool_id;
    std::string updated_at;
    std::size_t hits = 0;           // messages that match
    std::size_t first_message = 0;  // index of the first of them
    std::size_t best_message = 0;   // the one the snippet comes from
    std::string snippet;            // a piece of the best message's text
    // Byte ranges of the matched words within `snippet`.
    std::vector<std::pair<std::size_t, std::size_t>> marks;
};

struct SearchResult {
    std::vector<ConversationHit> conversations;  // most recently changed first
    bool more = false;                           // further conversations match beyond the limit
};

// Byte ranges [begin, end) of the words of `text` that a query matches: its
// words exactly, and the last one as a prefix while it is being typed.
std::vector<std::pair<std::size_t, std::size_t>> match_ranges(std::string_view text,
                                                              std::string_view query);

class MessageIndex {
  public:
    // <home>/.quenvarro-studio/search-index.sqlite
    static std::filesystem::path default_path();

    // Opens the index whose first file is `file` (its folder is created),
    // building an empty one for every file that is missing, damaged or of
    // another version.
    explicit MessageIndex(std::filesystem::path file);
    ~MessageIndex();
    MessageIndex(const MessageIndex&) = delete;
    MessageIndex& operator=(const MessageIndex&) = delete;

    const std::filesystem::path& path() const { return path_; }
    // Whether the open found a file unusable and started it afresh.
    bool was_rebuilt() const { return rebuilt_; }

    // Brings the index in line with `archive`, all conversations the user
    // has: a conversation indexed before with the same texts is left alone,
    // a new or changed one is (re)indexed, one no longer in the archive is
    // removed. With `mask`, secrets are masked before their text is stored;
    // indexing with the other setting than before indexes everything again.
    // `progress` is called on the calling thread and may throw to stop the
    // update; the other files then stop too.
    IndexUpdate update(const std::vector<Conversation>& archive, bool mask,
                       const ProgressCallback& progress = {});

    // Conversations whose messages hold every word of `query` (the last one
    // as a prefix). A query without words finds nothing.
    SearchResult search(std::string_view query, const SearchOptions& options = {}) const;

    std::size_t conversation_count() const;
    std::size_t message_count() const;
    // Whether the texts were masked when indexed (true for an empty index).
    bool masked() const;

  private:
    struct Impl;

    std::filesystem::path path_;
    bool rebuilt_ = false;
    std::unique_ptr<Impl> impl_;
};

}  // namespace qv::search
