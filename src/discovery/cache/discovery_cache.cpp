#include "discovery/cache/discovery_cache.h"

#include <algorithm>
#include <cstdlib>
#include <numeric>
#include <unordered_map>
#include <vector>

#include "core/errors.h"
#include "core/fs/files.h"
#include "core/json/parse.h"
#include "core/json/write.h"
#include "core/models/record_io.h"
#include "core/state_dir.h"
#include "core/text/unicode.h"
#include "discovery/extraction/files.h"

namespace qv::discovery {

namespace {

namespace stdfs = std::filesystem;

// An entry this small is kept whatever the size of its file: loading it
// costs about what opening and reading even a tiny file does.
constexpr std::size_t ALWAYS_CACHED_BYTES = 16 * 1024;
// Beyond that, an entry is kept while its form is at most this many times
// the size of its file(s): records are built from their own dictionary
// form at more than twice the byte rate of reading the tools' files, and
// the forms of real histories run from a tenth of their files to about
// twice them (plain-text transcripts and prompt histories), while millions
// of one-line messages take five or six times their file.
constexpr std::size_t MAX_FORM_TO_FILE = 2;

// No message is written in fewer bytes than its text and this (its nine
// member names and their punctuation): enough to tell, without writing it,
// that most entries larger than their files are.
constexpr std::size_t MIN_MESSAGE_FORM_BYTES = 120;

bool int_equals(const json::Object& entry, std::string_view key, std::int64_t expected) {
    const json::Value* value = entry.find(key);
    return value != nullptr && value->to_int64() == expected;
}

bool same_status(const json::Object& entry, const FileStatus& status) {
    return int_equals(entry, "mtime_ns", status.mtime_ns) &&
           int_equals(entry, "size", status.size) &&
           int_equals(entry, "max_file_bytes", MAX_FILE_BYTES) &&
           int_equals(entry, "parser_version", PARSER_VERSION);
}

bool same_status(const json::Object& a, const json::Object& b) {
    for (const std::string_view key : {"mtime_ns", "size", "max_file_bytes", "parser_version"}) {
        const json::Value* value = b.find(key);
        if (value == nullptr || !value->is_int() || !int_equals(a, key, value->as_int()))
            return false;
    }
    return true;
}

std::int64_t entry_size(const json::Object& entry) {
    const json::Value* value = entry.find("size");
    return value != nullptr && value->is_int() ? value->as_int() : 0;
}

std::int64_t entry_mtime(const json::Object& entry) {
    const json::Value* value = entry.find("mtime_ns");
    return value != nullptr ? value->to_int64().value_or(0) : 0;
}

// Whether the file of an entry still exists. The key holds the path
// case-folded, which names the file on Windows; on file systems that tell
// letter case apart the name is looked for among the folder entries,
// ignoring case, with each folder listed at most once per save.
class LivenessProbe {
  public:
    bool exists(const std::string& folded_path) {
        const stdfs::path path = fs::path_from_text(folded_path);
        std::error_code ec;
        if (stdfs::exists(path, ec)) return true;
#ifdef _WIN32
        return false;
#else
        if (ec && ec != std::errc::no_such_file_or_directory && ec != std::errc::not_a_directory) {
            throw stdfs::filesystem_error("cannot test", path, ec);
        }
        std::vector<stdfs::path> candidates{path.has_root_path() ? path.root_path()
                                                                 : stdfs::path(".")};
        for (const stdfs::path& part : path.relative_path()) {
            const std::string wanted = fs::path_text(part);
            if (wanted.empty()) continue;
            std::vector<stdfs::path> next;
            for (const stdfs::path& folder : candidates) {
                for (const auto& [folded, name] : listing(folder)) {
                    if (folded == wanted && next.size() < MAX_CANDIDATES)
                        next.push_back(folder / name);
                }
            }
            if (next.empty()) return false;
            candidates = std::move(next);
        }
        return true;
#endif
    }

  private:
    // Names that differ only in case are rare; a few of them are followed.
    static constexpr std::size_t MAX_CANDIDATES = 8;

    const std::vector<std::pair<std::string, std::string>>& listing(const stdfs::path& folder) {
        const std::string key = fs::path_text(folder);
        auto it = listings_.find(key);
        if (it != listings_.end()) return it->second;
        std::vector<std::pair<std::string, std::string>> names;
        std::error_code ec;
        for (stdfs::directory_iterator entry(folder, ec), end; !ec && entry != end;
             entry.increment(ec)) {
            const std::string name = fs::path_text(entry->path().filename());
            names.emplace_back(text::casefold(name), name);
        }
        return listings_.emplace(key, std::move(names)).first->second;
    }

    std::unordered_map<std::string, std::vector<std::pair<std::string, std::string>>> listings_;
};

}  // namespace

std::string cache_key(const stdfs::path& file, const DetectedTool& tool) {
    std::string key = text::casefold(resolved_path_text(file));
    key += '\0';
    key += tool.id();
    return key;
}

DiscoveryCache::DiscoveryCache(std::optional<stdfs::path> path, std::size_t max_entries,
                               std::size_t max_bytes)
    : path_(std::move(path)), max_entries_(max_entries), max_bytes_(max_bytes) {}

stdfs::path DiscoveryCache::default_path() { return state_dir() / "discovery-cache.json"; }

void DiscoveryCache::load() {
    if (loaded_) return;
    loaded_ = true;
    // Unless the file's entries are taken over below, the file is replaced
    // at the next save.
    dirty_ = true;
    if (!path_) return;
    // A cache of large transcripts runs to hundreds of megabytes: read with
    // the parser's padding after it, it is parsed where it lies.
    auto bytes = fs::read_file_padded(*path_, max_bytes_, json::Parser::PADDING);
    if (!bytes) return;
    json::Parser parser;
    const std::string& padded = bytes.value();
    auto parsed = parser.parse(
        std::string_view(padded.data(), padded.size() - json::Parser::PADDING), padded.size());
    bytes.value() = std::string();
    if (!parsed || !parsed.value().is_object()) return;
    json::Object& stored = parsed.value().as_object();
    json::Value* stored_entries = stored.find("entries");
    if (!int_equals(stored, "cache_version", CACHE_VERSION) || stored_entries == nullptr ||
        !stored_entries->is_object()) {
        return;
    }
    dirty_ = false;
    json::Object& all = stored_entries->as_object();
    entries_.reserve(all.size());
    for (std::size_t i = 0; i < all.size(); ++i) {
        json::Value& value = all.value_at(i);
        std::optional<Entry> entry;
        if (value.is_object()) entry = entry_from(std::move(value.as_object()));
        // Each entry's form is let go as soon as it is read, so that the
        // whole file is never held twice.
        value = json::Value();
        if (entry) {
            put(all.key_at(i), std::move(*entry));
        } else {
            // A damaged entry is a miss; the next save leaves it out.
            dirty_ = true;
        }
    }
}

std::optional<DiscoveryCache::Entry> DiscoveryCache::entry_from(json::Object stored) {
    Entry entry;
    bool has_conversation = false;
    try {
        for (std::size_t i = 0; i < stored.size(); ++i) {
            json::Value& value = stored.value_at(i);
            const std::string& key = stored.key_at(i);
            // Entries come from the JSON parser, so they hold no value that
            // JSON cannot: the walk that checks for one is skipped.
            if (key == "conversation") {
                if (has_conversation) return std::nullopt;
                has_conversation = true;
                if (!value.is_null())
                    entry.conversations.push_back(qv::detail::conversation_from(value));
            } else if (key == "conversations") {
                if (has_conversation || !value.is_array()) return std::nullopt;
                has_conversation = true;
                for (const json::Value& item : value.as_array())
                    entry.conversations.push_back(qv::detail::conversation_from(item));
            } else if (key == "cached") {
                if (!value.is_bool() || value.as_bool()) return std::nullopt;
                entry.not_cached = true;
            } else {
                entry.fields.append_unchecked(key, std::move(value));
            }
        }
    } catch (const std::exception&) {
        return std::nullopt;
    }
    // An entry without the member is damaged, not a file that gave nothing.
    if (has_conversation == entry.not_cached) return std::nullopt;
    return entry;
}

DiscoveryCache::Entry* DiscoveryCache::find(const std::string& key) {
    load();
    const auto it = positions_.find(key);
    return it == positions_.end() ? nullptr : &entries_[it->second].second;
}

void DiscoveryCache::put(std::string key, Entry entry) {
    const auto [it, added] = positions_.emplace(key, entries_.size());
    if (added) {
        entries_.emplace_back(std::move(key), std::move(entry));
    } else {
        entries_[it->second].second = std::move(entry);
    }
}

std::size_t DiscoveryCache::size() {
    load();
    return entries_.size();
}

DiscoveryCache::Lookup DiscoveryCache::lookup(const stdfs::path& file, const FileStatus& status,
                                              const DetectedTool& tool) {
    const Entry* entry = find(cache_key(file, tool));
    if (entry == nullptr || entry->not_cached || !same_status(entry->fields, status)) return {};
    return {true, entry->conversations};
}

void DiscoveryCache::store(const stdfs::path& file, const FileStatus& status,
                           const DetectedTool& tool,
                           const std::optional<Conversation>& conversation) {
    std::vector<Conversation> conversations;
    if (conversation) conversations.push_back(*conversation);
    store(file, status, tool, std::move(conversations));
}

void DiscoveryCache::store(const stdfs::path& file, const FileStatus& status,
                           const DetectedTool& tool, std::vector<Conversation> conversations) {
    for (const Conversation& c : conversations) {
        if (!c.has_dictionary_form()) return;
    }
    Entry entry;
    entry.fields.reserve(4);
    entry.fields.append_unchecked("mtime_ns", status.mtime_ns);
    entry.fields.append_unchecked("size", status.size);
    entry.fields.append_unchecked("max_file_bytes", MAX_FILE_BYTES);
    entry.fields.append_unchecked("parser_version", PARSER_VERSION);
    load();
    std::string key = cache_key(file, tool);
    // A file already known to cost more through the cache than read again
    // stays so while it is unchanged.
    const Entry* known = find(key);
    if (known != nullptr && known->not_cached && same_status(known->fields, entry.fields)) return;
    entry.conversations = std::move(conversations);
    put(std::move(key), std::move(entry));
    dirty_ = true;
}

void DiscoveryCache::save() {
    if (!path_ || !loaded_) return;

    std::vector<std::size_t> live;
    live.reserve(entries_.size());
    LivenessProbe probe;
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        const std::string& key = entries_[i].first;
        try {
            if (probe.exists(key.substr(0, key.find('\0')))) live.push_back(i);
        } catch (const std::exception&) {
            // An entry whose file cannot be tested is dropped too.
        }
    }
    if (live.size() > max_entries_) {
        std::vector<std::size_t> newest = live;
        std::stable_sort(newest.begin(), newest.end(), [this](std::size_t a, std::size_t b) {
            return entry_mtime(entries_[a].second.fields) > entry_mtime(entries_[b].second.fields);
        });
        newest.resize(max_entries_);
        std::sort(newest.begin(), newest.end());
        live = std::move(newest);
    }
    if (live.size() != entries_.size()) {
        std::vector<std::pair<std::string, Entry>> kept;
        kept.reserve(live.size());
        for (const std::size_t i : live) kept.push_back(std::move(entries_[i]));
        entries_ = std::move(kept);
        positions_.clear();
        for (std::size_t i = 0; i < entries_.size(); ++i) positions_.emplace(entries_[i].first, i);
        dirty_ = true;
    }

    std::error_code ec;
    if (!dirty_ && stdfs::exists(*path_, ec)) return;
    try {
        if (path_->has_parent_path()) stdfs::create_directories(path_->parent_path());
        fs::write_file_atomic(*path_, [this](const fs::ByteSink& sink) { write_document(sink); });
        dirty_ = false;
    } catch (const std::exception&) {
        // The previous cache file stays as it was; the next save tries again.
    }
}

// The document as write_one_line writes it, handed on in blocks: the cache
// of large transcripts runs to hundreds of megabytes, which are not built
// as one text first.
void DiscoveryCache::write_document(const fs::ByteSink& sink) {
    constexpr std::size_t BLOCK = std::size_t{4} << 20;
    constexpr std::string_view END = "}}";
    std::string out;
    out.reserve(BLOCK * 2);
    out += "{\"cache_version\": ";
    json::write_one_line(json::Value(CACHE_VERSION), out);
    out += ", \"entries\": {";
    // Bytes already handed to the sink.
    std::size_t sunk = 0;
    bool first = true;
    for (auto& [key, entry] : entries_) {
        const std::size_t start = out.size();
        if (!first) out += ", ";
        json::append_string_literal(key, out);
        out += ": {";
        for (std::size_t m = 0; m < entry.fields.size(); ++m) {
            json::append_string_literal(entry.fields.key_at(m), out);
            out += ": ";
            json::write_one_line(entry.fields.value_at(m), out);
            out += ", ";
        }
        const std::size_t status_end = out.size();
        const std::size_t allowed = std::max(
            ALWAYS_CACHED_BYTES, MAX_FORM_TO_FILE * static_cast<std::size_t>(std::max<std::int64_t>(
                                                        0, entry_size(entry.fields))));
        if (!entry.not_cached) {
            std::size_t least = status_end - start;
            for (const Conversation& c : entry.conversations) {
                for (const ChatMessage& m : c.messages)
                    least += m.content.size() + MIN_MESSAGE_FORM_BYTES;
            }
            entry.not_cached = least > allowed;
        }
        if (!entry.not_cached) write_conversations(entry.conversations, out);
        if (entry.not_cached || out.size() - start > allowed) {
            out.resize(status_end);
            out += "\"cached\": false}";
            entry.not_cached = true;
            entry.conversations = {};
        }
        if (sunk + out.size() + END.size() > max_bytes_) {
            // Left out: the file could not be loaded with it. The entry
            // still serves this run.
            out.resize(start);
            continue;
        }
        first = false;
        if (out.size() >= BLOCK) {
            sunk += out.size();
            sink(out);
            out.clear();
        }
    }
    out += END;
    sink(out);
}

void DiscoveryCache::write_conversations(const std::vector<Conversation>& conversations,
                                         std::string& out) {
    if (conversations.size() <= 1) {
        out += "\"conversation\": ";
        json::write_one_line(
            conversations.empty() ? json::Value() : conversations.front().to_dict(), out);
    } else {
        out += "\"conversations\": [";
        for (std::size_t c = 0; c < conversations.size(); ++c) {
            if (c > 0) out += ", ";
            json::write_one_line(conversations[c].to_dict(), out);
        }
        out += ']';
    }
    out += '}';
}

}  // namespace qv::discovery
