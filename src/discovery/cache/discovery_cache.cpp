#include "discovery/cache/discovery_cache.h"

#include <algorithm>
#include <cstdlib>
#include <future>
#include <numeric>
#include <system_error>
#include <unordered_map>
#include <vector>

#include "core/errors.h"
#include "core/fs/files.h"
#include "core/fs/mapped_file.h"
#include "core/state_dir.h"
#include "core/text/unicode.h"
#include "discovery/extraction/files.h"

namespace qv::discovery {

namespace {

namespace stdfs = std::filesystem;

// The status an entry is made from: the file's, and the rules it was read by.
cache_file::Status entry_status(const FileStatus& status) {
    return {status.mtime_ns, status.size, MAX_FILE_BYTES, PARSER_VERSION};
}

// The rule that keeps the cache paying (see the class).
bool pays(std::size_t form_bytes, std::int64_t file_bytes) {
    const auto file = static_cast<std::uint64_t>(std::max<std::int64_t>(0, file_bytes));
    return form_bytes <= ALWAYS_CACHED_BYTES ||
           form_bytes <= MAX_FORM_TO_FILE * std::min<std::uint64_t>(file, MAX_CACHE_BYTES);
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
    wait_for_save();
    if (loaded_) return;
    loaded_ = true;
    reread_ = false;
    // Unless the file's entries are taken over below, the file is replaced
    // at the next save.
    dirty_ = true;
    if (!path_) return;
    auto file = fs::MappedFile::open(*path_, max_bytes_);
    if (!file) return;
    // The entries' forms stay in the file's bytes until they are hit.
    const std::shared_ptr<const fs::MappedFile> block = std::move(file.value());
    const std::optional<std::vector<cache_file::StoredEntry>> stored =
        cache_file::read_entries(block->bytes());
    if (!stored) return;
    dirty_ = false;
    entries_.reserve(stored->size());
    for (const cache_file::StoredEntry& s : *stored) {
        Entry entry{.status = s.status,
                    .kind = s.cached ? Entry::Kind::cached : Entry::Kind::not_cached,
                    .form = s.body,
                    .block = block};
        put(std::string(s.key), std::move(entry));
    }
    // A key twice in the file: the file is written again without the first.
    if (entries_.size() != stored->size()) dirty_ = true;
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

void DiscoveryCache::reindex() {
    positions_.clear();
    for (std::size_t i = 0; i < entries_.size(); ++i) positions_.emplace(entries_[i].first, i);
}

std::size_t DiscoveryCache::size() {
    load();
    return entries_.size();
}

DiscoveryCache::Lookup DiscoveryCache::lookup(const stdfs::path& file, const FileStatus& status,
                                              const DetectedTool& tool) {
    const std::optional<Form> form = find_form(file, status, tool);
    if (!form) return {};
    std::optional<std::vector<Conversation>> conversations = cache_file::decode(form->bytes);
    if (!conversations) {
        forget_form(file, tool);
        return {};
    }
    return {true, std::move(*conversations)};
}

std::optional<DiscoveryCache::Form> DiscoveryCache::find_form(const stdfs::path& file,
                                                              const FileStatus& status,
                                                              const DetectedTool& tool) {
    Entry* entry = find(cache_key(file, tool));
    if (entry == nullptr || entry->kind != Entry::Kind::cached ||
        entry->status != entry_status(status)) {
        return std::nullopt;
    }
    if (!entry->spooled()) return Form{entry->form, entry->block};
    // Stored earlier in this run: read back from the spool, or damaged.
    auto read_back = std::make_shared<std::string>();
    if (spool_ == nullptr || !spool_->read(entry->spooled_at, entry->spooled_bytes, *read_back))
        read_back->clear();
    return Form{*read_back, read_back};
}

void DiscoveryCache::forget_form(const stdfs::path& file, const DetectedTool& tool) {
    Entry* entry = find(cache_key(file, tool));
    if (entry == nullptr) return;
    entry->kind = Entry::Kind::damaged;
    entry->form = {};
    entry->block.reset();
    entry->spooled_at = Entry::NOT_SPOOLED;
    dirty_ = true;
}

void DiscoveryCache::store(const stdfs::path& file, const FileStatus& status,
                           const DetectedTool& tool,
                           const std::optional<Conversation>& conversation) {
    store_all(file, status, tool,
              conversation ? std::span<const Conversation>(&*conversation, 1)
                           : std::span<const Conversation>());
}

void DiscoveryCache::store(const stdfs::path& file, const FileStatus& status,
                           const DetectedTool& tool,
                           const std::vector<Conversation>& conversations) {
    store_all(file, status, tool, conversations);
}

void DiscoveryCache::store_all(const stdfs::path& file, const FileStatus& status,
                               const DetectedTool& tool,
                               std::span<const Conversation> conversations) {
    std::optional<Storing> storing = begin_store(file, status, tool, conversations);
    if (!storing) return;
    encode(*storing, conversations);
    end_store(std::move(*storing));
}

std::optional<DiscoveryCache::Storing> DiscoveryCache::begin_store(
    const stdfs::path& file, const FileStatus& status, const DetectedTool& tool,
    std::span<const Conversation> conversations) {
    for (const Conversation& c : conversations) {
        if (!c.has_dictionary_form()) return std::nullopt;
    }
    Storing storing{
        .key = cache_key(file, tool), .status = entry_status(status), .file_bytes = status.size};
    load();
    // A file already known to cost more through the cache than read again
    // stays so while it is unchanged.
    const Entry* known = find(storing.key);
    if (known != nullptr && known->kind == Entry::Kind::not_cached &&
        known->status == storing.status) {
        return std::nullopt;
    }
    // Made where it is kept at once: a cold run stores hundreds of
    // megabytes of forms, and making each in a shared buffer first meant
    // copying all of it once more. In the spool, the record's head comes
    // first; it is filled in once the form's size is known.
    if (CacheSpool* const spooled = spool(); spooled != nullptr) {
        storing.head = cache_file::ENTRY_OVERHEAD + storing.key.size();
        storing.record = spooled->buffer();
    }
    return storing;
}

void DiscoveryCache::encode(Storing& storing,
                            std::span<const Conversation> conversations) noexcept {
    try {
        storing.record.reserve(storing.head + cache_file::body_size_hint(conversations));
        storing.record.resize(storing.head);
        cache_file::encode(conversations, storing.record);
        storing.encoded = true;
    } catch (const std::exception&) {
        storing.encoded = false;
    }
}

void DiscoveryCache::end_store(Storing storing) {
    CacheSpool* const spooled = storing.head > 0 ? spool_.get() : nullptr;
    if (!storing.encoded) {
        if (spooled != nullptr) spooled->give_back(std::move(storing.record));
        return;
    }
    Entry entry;
    entry.status = storing.status;
    std::string& form = storing.record;
    const std::size_t body = form.size() - storing.head;
    if (!pays(body, storing.file_bytes)) {
        entry.kind = Entry::Kind::not_cached;
        if (spooled != nullptr) spooled->give_back(std::move(form));
    } else if (spooled != nullptr && spooled->has_room(form.size())) {
        std::string record;
        cache_file::append_entry_head(record, storing.key, entry.status, true, body);
        form.replace(0, storing.head, record);
        entry.spooled_at = spooled->add(std::move(form)) + storing.head;
        entry.spooled_bytes = body;
    } else {
        form.erase(0, storing.head);
        // A form the hint fell short of grew by doubling.
        if (form.capacity() > form.size() + form.size() / 8 + 256) form.shrink_to_fit();
        auto block = std::make_shared<const std::string>(std::move(form));
        entry.form = *block;
        entry.block = std::move(block);
    }
    load();
    put(std::move(storing.key), std::move(entry));
    dirty_ = true;
}

DiscoveryCache::~DiscoveryCache() { wait_for_save(); }

void DiscoveryCache::save() {
    save_in_background();
    wait_for_save();
}

void DiscoveryCache::save_in_background() {
    wait_for_save();
    if (!entries_to_save()) {
        spool_.reset();
        spool_tried_ = false;
        return;
    }
    if (spool_ != nullptr && finish_spool(entries_)) return;
    if (spool_ != nullptr) unspool();
    // Shared, so that it is still here if no thread can be started.
    auto entries = std::make_shared<const Entries>(entries_);
    try {
        pending_ = std::async(std::launch::async, [path = *path_, entries, max = max_bytes_] {
            return write_file(path, *entries, max);
        });
    } catch (const std::system_error&) {
        // No thread to spare: written here instead.
        if (!write_file(*path_, *entries, max_bytes_)) dirty_ = true;
    }
}

void DiscoveryCache::wait_for_save() noexcept {
    if (!pending_.valid()) return;
    bool written = false;
    try {
        written = pending_.get();
    } catch (const std::exception&) {
    }
    if (!spool_saving_) {
        // The next save tries again after a write that failed.
        if (!written) dirty_ = true;
        return;
    }
    spool_saving_ = false;
    dirty_ = !written;
    if (written) {
        spool_.reset();
        spool_tried_ = false;
        // The forms of this run are in the new file now, and are read from
        // there: the next use loads it.
        entries_.clear();
        positions_.clear();
        loaded_ = false;
        reread_ = true;
        return;
    }
    // The temporary is still there: its forms come back into memory for
    // the next save.
    try {
        unspool();
    } catch (const std::exception&) {
        std::erase_if(entries_, [](const auto& entry) { return entry.second.spooled(); });
        reindex();
        spool_.reset();
        spool_tried_ = false;
    }
}

CacheSpool* DiscoveryCache::spool() {
    if (spool_ == nullptr && path_ && !spool_tried_) {
        spool_tried_ = true;
        spool_ = CacheSpool::open(*path_, max_bytes_);
    }
    return spool_.get();
}

bool DiscoveryCache::finish_spool(const Entries& entries) {
    std::size_t spooled = 0;
    for (const auto& [key, entry] : entries) {
        if (entry.spooled()) ++spooled;
    }
    // Each live spooled entry has a record of its own there, so equal
    // counts mean that none was replaced or dropped since.
    if (spooled != spool_->records() || !spool_->healthy()) return false;
    // The other entries follow the spool's records, as far as they fit.
    std::vector<CacheSpool::Piece> tail;
    std::uint64_t total = spool_->bytes();
    std::uint64_t written = spooled;
    for (const auto& [key, entry] : entries) {
        if (entry.spooled()) continue;
        const std::size_t bytes = cache_file::ENTRY_OVERHEAD + key.size() + entry.form.size();
        if (total + bytes + cache_file::TRAILER_BYTES > max_bytes_) continue;
        total += bytes;
        ++written;
        CacheSpool::Piece head;
        cache_file::append_entry_head(head.owned, key, entry.status,
                                      entry.kind == Entry::Kind::cached, entry.form.size());
        tail.push_back(std::move(head));
        if (!entry.form.empty())
            tail.push_back(CacheSpool::Piece{.view = entry.form, .keep = entry.block});
    }
    tail.push_back(CacheSpool::Piece{.owned = cache_file::trailer(written)});
    pending_ = spool_->finish(std::move(tail));
    spool_saving_ = true;
    return true;
}

void DiscoveryCache::unspool() {
    for (auto& [key, entry] : entries_) {
        if (!entry.spooled()) continue;
        auto block = std::make_shared<std::string>();
        if (spool_->read(entry.spooled_at, entry.spooled_bytes, *block)) {
            entry.form = *block;
            entry.block = std::move(block);
        } else {
            entry.kind = Entry::Kind::damaged;
        }
        entry.spooled_at = Entry::NOT_SPOOLED;
    }
    std::erase_if(entries_,
                  [](const auto& entry) { return entry.second.kind == Entry::Kind::damaged; });
    reindex();
    spool_.reset();
    spool_tried_ = false;
}

bool DiscoveryCache::entries_to_save() {
    if (!path_ || !(loaded_ || reread_)) return false;
    load();

    std::vector<std::size_t> live;
    live.reserve(entries_.size());
    LivenessProbe probe;
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        const auto& [key, entry] = entries_[i];
        if (entry.kind == Entry::Kind::damaged) continue;
        try {
            if (probe.exists(key.substr(0, key.find('\0')))) live.push_back(i);
        } catch (const std::exception&) {
            // An entry whose file cannot be tested is dropped too.
        }
    }
    if (live.size() > max_entries_) {
        std::vector<std::size_t> newest = live;
        std::stable_sort(newest.begin(), newest.end(), [this](std::size_t a, std::size_t b) {
            return entries_[a].second.status.mtime_ns > entries_[b].second.status.mtime_ns;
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
        reindex();
        dirty_ = true;
    }

    std::error_code ec;
    if (!dirty_ && stdfs::exists(*path_, ec)) return false;
    dirty_ = false;
    return true;
}

bool DiscoveryCache::write_file(const stdfs::path& path, const Entries& entries,
                                std::size_t max_bytes) noexcept {
    try {
        if (path.has_parent_path()) stdfs::create_directories(path.parent_path());
        fs::write_file_atomic(
            path, [&](const fs::ByteSink& sink) { write_entries(entries, max_bytes, sink); });
        return true;
    } catch (const std::exception&) {
        // The previous cache file stays as it was.
        return false;
    }
}

void DiscoveryCache::write_entries(const Entries& entries, std::size_t max_bytes,
                                   const fs::ByteSink& sink) {
    // Small entries are gathered into blocks; a large form is handed on
    // where it lies.
    constexpr std::size_t BLOCK = std::size_t{1} << 20;
    std::string out = cache_file::header();
    out.reserve(BLOCK * 2);
    std::size_t total = out.size();
    std::uint64_t written = 0;
    for (const auto& [key, entry] : entries) {
        const std::size_t bytes = cache_file::ENTRY_OVERHEAD + key.size() + entry.form.size();
        if (total + bytes + cache_file::TRAILER_BYTES > max_bytes) {
            // Left out: the file could not be loaded with it. The entry
            // still serves this run.
            continue;
        }
        total += bytes;
        ++written;
        cache_file::append_entry_head(out, key, entry.status, entry.kind == Entry::Kind::cached,
                                      entry.form.size());
        if (entry.form.size() < BLOCK) {
            out += entry.form;
        } else {
            sink(out);
            out.clear();
            sink(entry.form);
        }
        if (out.size() >= BLOCK) {
            sink(out);
            out.clear();
        }
    }
    out += cache_file::trailer(written);
    sink(out);
}

}  // namespace qv::discovery
