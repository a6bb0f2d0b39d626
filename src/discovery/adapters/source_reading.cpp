/*
 * Reads a tool's history sources one path at a time and gathers their conversations in call order,
 * using the discovery cache when one is given. A path is read as an SQLite store (always afresh),
 * as a file whose cached form still matches, as part of a multi-file source recognised by a
 * registered format, or as a lone file by generic rules. Results wait in slots; cache decoding and
 * encoding run as jobs on a lazily created queue, and take drains finished slots in order into the
 * output. finish drains all slots and moves the collected list out.
 */
#include "discovery/adapters/source_reading.h"

#include <algorithm>
#include <optional>

#include "core/concurrency/ordered_work.h"
#include "core/fs/files.h"
#include "discovery/adapters/file_walk.h"
#include "discovery/cache/cache_file.h"
#include "discovery/extraction/files.h"
#include "discovery/formats/registry.h"
#include "discovery/formats/shape_probe.h"
#include "discovery/stores/store_registry.h"

namespace qv::discovery {

namespace {

// Negative room counts as zero: count 7 with room 3 gives 3, and with room -2 gives 0.
std::size_t at_most(std::size_t count, std::int64_t room) {
    return std::min<std::size_t>(count, static_cast<std::size_t>(std::max<std::int64_t>(room, 0)));
}

}  // namespace

SourceReading::SourceReading(const DetectedTool& tool, const DiscoveryOptions& options,
                             DiscoveryCache* cache)
    : tool_(tool), options_(options), cache_(cache) {}

SourceReading::~SourceReading() = default;

void SourceReading::report(const std::filesystem::path& path) const {
    if (options_.progress) options_.progress(fs::path_text(path));
}

// Created on first use with one worker fewer than worker_count(), and at least one: 8 gives 7, 1
// gives 1.
concurrency::JobQueue& SourceReading::jobs() {
    // The calling thread builds records too while it waits for them.
    if (jobs_ == nullptr)
        jobs_ = std::make_unique<concurrency::JobQueue>(
            std::max<std::size_t>(1, concurrency::worker_count() - 1));
    return *jobs_;
}

void SourceReading::read(const std::filesystem::path& path, std::int64_t room) {
    try {
        read_source(path, room);
    } catch (...) {
        // What was read before a discovery stopped still goes to the cache,
        // so that the next one does not begin again from the start.
        try {
            // The inner catch keeps a second failure from replacing the original exception, which
            // is rethrown below.
            take(0);
        } catch (...) {
        }
        throw;
    }
}

void SourceReading::read_source(const std::filesystem::path& path, std::int64_t room) {
    if (room <= 0) return;
    // Drains before adding, waiting on the oldest jobs so that no more than MAX_SLOTS_AHEAD slots
    // stay pending.
    take(MAX_SLOTS_AHEAD);
    const std::string key = formats::path_key(path);
    // A file of a source read already.
    if (files_.contains(key) || sources_.contains(key)) return;

    if (is_sqlite_store(path)) {
        // A store's own modification time says nothing about the data in
        // its write-ahead log, so stores are read afresh every time.
        ++sources_read_;
        report(path);
        // No cache path is passed, so store results are never written to the cache.
        keep(stores::read_store(path, tool_, room), room, nullptr, std::nullopt);
        return;
    }

    // A file read before as a source of its own is found in the cache
    // without opening it.
    std::optional<FileStatus> status;
    if (cache_ != nullptr) {
        // The status is taken only when a cache exists; it is reused below to store the result
        // under the same status.
        status = file_status(path);
        if (status && decode_hit(path, *status, nullptr, room)) {
            ++sources_read_;
            sources_.insert(key);
            return;
        }
    }

    const std::optional<formats::ShapeProbe> probe = formats::ShapeProbe::of_file(path);
    const std::optional<formats::Source> source = source_of(probe);
    if (!source) {
        ++sources_read_;
        report(path);
        // Neither a known format nor a cached form: one generic conversation at most, cached under
        // the file's own path.
        keep(generic(path, probe), room, &path, status);
        return;
    }

    // A second file of a source already taken stops here. All of the source's files are recorded
    // so later paths skip at the key check above.
    if (!sources_.insert(formats::path_key(source->path)).second) return;
    for (const std::filesystem::path& file : source->files) files_.insert(formats::path_key(file));
    ++sources_read_;
    const std::optional<FileStatus> source_status = formats::source_status(*source);
    if (cache_ != nullptr && source_status &&
        decode_hit(source->path, *source_status, &*source, room)) {
        return;
    }
    report(source->path);
    keep(source->reader->read(*source, tool_), room, &source->path, source_status);
}

// Queues a decode of the cached form as a slot; false when no form matches the status or its
// conversation count cannot be read. An unreadable count also drops the form. The slot's kept
// count is known before decoding, so promised_ is exact at once. The raw pointer given to the job
// stays valid because the slot is removed only after its job is waited on or seen finished.
bool SourceReading::decode_hit(const std::filesystem::path& cached_path, const FileStatus& status,
                               const formats::Source* source, std::int64_t room) {
    std::optional<DiscoveryCache::Form> form = cache_->find_form(cached_path, status, tool_);
    if (!form) return false;
    const std::optional<std::size_t> count = cache_file::conversation_count(form->bytes);
    if (!count) {
        cache_->forget_form(cached_path, tool_);
        return false;
    }
    auto slot = std::make_unique<Slot>();
    slot->room = room;
    slot->kept = at_most(*count, room);
    slot->form = std::move(form);
    slot->cached_path = cached_path;
    if (source != nullptr) slot->source = *source;
    Slot* const raw = slot.get();
    slot->job = jobs().post([raw] { raw->decoded = cache_file::decode(raw->form->bytes); });
    add(std::move(slot));
    return true;
}

void SourceReading::keep(std::vector<Conversation> read, std::int64_t room,
                         const std::filesystem::path* cached_path,
                         const std::optional<FileStatus>& status) {
    std::optional<DiscoveryCache::Storing> storing;
    if (cache_ != nullptr && cached_path != nullptr && status)
        storing = cache_->begin_store(*cached_path, *status, tool_, read);
    // With nothing to store and nothing pending, results go straight to the output; otherwise a
    // slot keeps them behind earlier slots so call order holds.
    if (!storing && slots_.empty()) {
        keep_at_most(read, room);
        for (Conversation& c : read) out_.push_back(std::move(c));
        return;
    }
    auto slot = std::make_unique<Slot>();
    slot->room = room;
    slot->kept = at_most(read.size(), room);
    slot->conversations = std::move(read);
    if (storing) {
        slot->storing = std::move(storing);
        Slot* const raw = slot.get();
        slot->job =
            jobs().post([raw] { DiscoveryCache::encode(*raw->storing, raw->conversations); });
    }
    add(std::move(slot));
}

void SourceReading::add(std::unique_ptr<Slot> slot) {
    // promised_ is the sum of the kept counts of all pending slots.
    promised_ += slot->kept;
    slots_.push_back(std::move(slot));
}

// Processes slots from the front. While more than `left` remain, it waits on the front job; after
// that it stops at the first unfinished one. take(0) therefore drains everything. A failed decode
// forgets the form and reads the file again.
void SourceReading::take(std::size_t left) {
    while (!slots_.empty()) {
        Slot& slot = *slots_.front();
        if (slot.job) {
            if (slots_.size() > left) {
                jobs_->wait(*slot.job);
            } else if (!jobs_->finished(*slot.job)) {
                return;
            }
        }
        promised_ -= slot.kept;
        if (slot.storing) cache_->end_store(std::move(*slot.storing));
        if (slot.form) {
            if (slot.decoded) {
                slot.conversations = std::move(*slot.decoded);
            } else {
                cache_->forget_form(slot.cached_path, tool_);
                slot.conversations = read_again(slot);
            }
        }
        // Each slot is trimmed to the room it was given when created.
        keep_at_most(slot.conversations, slot.room);
        for (Conversation& c : slot.conversations) out_.push_back(std::move(c));
        slots_.pop_front();
    }
}

// Rereads a slot whose cached form failed to decode: through its known source, else by probing the
// file again, else by the generic rules.
std::vector<Conversation> SourceReading::read_again(const Slot& slot) {
    const std::filesystem::path& path = slot.cached_path;
    report(path);
    if (slot.source) return slot.source->reader->read(*slot.source, tool_);
    const std::optional<formats::ShapeProbe> probe = formats::ShapeProbe::of_file(path);
    if (const std::optional<formats::Source> source = source_of(probe))
        return source->reader->read(*source, tool_);
    return generic(path, probe);
}

std::optional<formats::Source> SourceReading::source_of(
    const std::optional<formats::ShapeProbe>& probe) const {
    if (!probe) return std::nullopt;
    std::optional<formats::Source> source = formats::FormatRegistry::shipped().recognise(*probe);
    // A format only its own tool keeps is read by the generic rules elsewhere.
    if (source && source->reader->own_tool_only() &&
        source->reader->tool(source->path).id != tool_.id())
        return std::nullopt;
    return source;
}

std::vector<Conversation> SourceReading::generic(
    const std::filesystem::path& path, const std::optional<formats::ShapeProbe>& probe) const {
    std::vector<Conversation> read;
    if (std::optional<Conversation> c = formats::generic_conversation(path, probe, tool_))
        read.push_back(std::move(*c));
    return read;
}

std::vector<Conversation> SourceReading::finish() {
    // Remaining slots are drained first so every queued result is in the returned list.
    take(0);
    return std::move(out_);
}

}  // namespace qv::discovery
