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

// A cache file beyond this is taken for damaged (5000 entries of even large
// conversations stay well below it).
constexpr std::size_t MAX_CACHE_BYTES = std::size_t{1} << 30;

bool int_equals(const json::Object& entry, std::string_view key, std::int64_t expected) {
    const json::Value* value = entry.find(key);
    return value != nullptr && value->is_int() && value->as_int() == expected;
}

std::int64_t entry_mtime(const json::Value& entry) {
    const json::Value* value = entry.find("mtime_ns");
    return value != nullptr && value->is_int() ? value->as_int() : 0;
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

DiscoveryCache::DiscoveryCache(std::optional<stdfs::path> path, std::size_t max_entries)
    : path_(std::move(path)), max_entries_(max_entries) {}

stdfs::path DiscoveryCache::default_path() { return state_dir() / "discovery-cache.json"; }

void DiscoveryCache::load() {
    if (loaded_) return;
    loaded_ = true;
    json::Object document;
    document.append_unchecked("cache_version", CACHE_VERSION);
    json::Object entries;
    // Unless the file's entries are taken over below, the file is replaced
    // at the next save.
    dirty_ = true;
    if (path_) {
        auto bytes = fs::read_file(*path_, MAX_CACHE_BYTES);
        if (bytes) {
            json::Parser parser;
            auto parsed = parser.parse(bytes.value());
            bytes.value().clear();
            if (parsed && parsed.value().is_object()) {
                json::Object& stored = parsed.value().as_object();
                json::Value* stored_entries = stored.find("entries");
                if (int_equals(stored, "cache_version", CACHE_VERSION) &&
                    stored_entries != nullptr && stored_entries->is_object()) {
                    entries = std::move(stored_entries->as_object());
                    dirty_ = false;
                }
            }
        }
    }
    document.append_unchecked("entries", std::move(entries));
    document_ = json::Value(std::move(document));
}

json::Object& DiscoveryCache::entries() {
    load();
    return document_.as_object().find("entries")->as_object();
}

std::size_t DiscoveryCache::size() { return entries().size(); }

DiscoveryCache::Lookup DiscoveryCache::lookup(const stdfs::path& file, const FileStatus& status,
                                              const DetectedTool& tool) {
    const json::Value* entry = entries().find(cache_key(file, tool));
    if (entry == nullptr || !entry->is_object()) return {};
    const json::Object& fields = entry->as_object();
    if (!int_equals(fields, "mtime_ns", status.mtime_ns) ||
        !int_equals(fields, "size", status.size) ||
        !int_equals(fields, "max_file_bytes", MAX_FILE_BYTES) ||
        !int_equals(fields, "parser_version", PARSER_VERSION)) {
        return {};
    }
    const json::Value* stored = fields.find("conversation");
    // An entry without the member is damaged, not a file that gave nothing.
    if (stored == nullptr) return {};
    if (stored->is_null()) return {true, std::nullopt};
    try {
        // Entries come from the JSON parser or from to_dict, so they hold no
        // value that JSON cannot: the walk that checks for one is skipped.
        return {true, qv::detail::conversation_from(*stored)};
    } catch (const std::exception&) {
        return {};
    }
}

void DiscoveryCache::store(const stdfs::path& file, const FileStatus& status,
                           const DetectedTool& tool,
                           const std::optional<Conversation>& conversation) {
    json::Value stored;
    if (conversation) {
        try {
            stored = conversation->to_dict();
        } catch (const ValueError&) {
            return;
        }
    }
    json::Object entry;
    entry.reserve(5);
    entry.append_unchecked("mtime_ns", status.mtime_ns);
    entry.append_unchecked("size", status.size);
    entry.append_unchecked("max_file_bytes", MAX_FILE_BYTES);
    entry.append_unchecked("parser_version", PARSER_VERSION);
    entry.append_unchecked("conversation", std::move(stored));
    entries().set(cache_key(file, tool), std::move(entry));
    dirty_ = true;
}

void DiscoveryCache::save() {
    if (!path_ || !loaded_) return;
    json::Object& current = entries();

    std::vector<std::size_t> live;
    live.reserve(current.size());
    LivenessProbe probe;
    for (std::size_t i = 0; i < current.size(); ++i) {
        const std::string& key = current.key_at(i);
        try {
            if (probe.exists(key.substr(0, key.find('\0')))) live.push_back(i);
        } catch (const std::exception&) {
            // An entry whose file cannot be tested is dropped too.
        }
    }
    if (live.size() > max_entries_) {
        std::vector<std::size_t> newest = live;
        std::stable_sort(newest.begin(), newest.end(), [&current](std::size_t a, std::size_t b) {
            return entry_mtime(current.value_at(a)) > entry_mtime(current.value_at(b));
        });
        newest.resize(max_entries_);
        std::sort(newest.begin(), newest.end());
        live = std::move(newest);
    }
    if (live.size() != current.size()) {
        json::Object kept;
        kept.reserve(live.size());
        for (const std::size_t i : live) {
            kept.append_unchecked(current.key_at(i), std::move(current.value_at(i)));
        }
        current = std::move(kept);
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
void DiscoveryCache::write_document(const fs::ByteSink& sink) const {
    constexpr std::size_t BLOCK = std::size_t{4} << 20;
    std::string out;
    out.reserve(BLOCK * 2);
    out += "{\"cache_version\": ";
    json::write_one_line(*document_.find("cache_version"), out);
    out += ", \"entries\": ";
    const json::Object& all = document_.find("entries")->as_object();
    if (all.empty()) {
        out += "{}";
    } else {
        out += '{';
        for (std::size_t i = 0; i < all.size(); ++i) {
            if (i > 0) out += ", ";
            json::append_string_literal(all.key_at(i), out);
            out += ": ";
            json::write_one_line(all.value_at(i), out);
            if (out.size() >= BLOCK) {
                sink(out);
                out.clear();
            }
        }
        out += '}';
    }
    out += '}';
    sink(out);
}

}  // namespace qv::discovery
