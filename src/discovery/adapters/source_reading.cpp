#include "discovery/adapters/source_reading.h"

#include <algorithm>
#include <optional>

#include "core/fs/files.h"
#include "discovery/adapters/file_walk.h"
#include "discovery/cache/discovery_cache.h"
#include "discovery/extraction/file_status.h"
#include "discovery/extraction/files.h"
#include "discovery/formats/registry.h"
#include "discovery/formats/shape_probe.h"
#include "discovery/stores/store_registry.h"

namespace qv::discovery {

namespace {

void append(std::vector<Conversation>& out, std::vector<Conversation> read, std::int64_t room) {
    keep_at_most(read, room);
    for (Conversation& c : read) out.push_back(std::move(c));
}

}  // namespace

SourceReading::SourceReading(const DetectedTool& tool, const DiscoveryOptions& options,
                             DiscoveryCache* cache)
    : tool_(tool), options_(options), cache_(cache) {}

void SourceReading::report(const std::filesystem::path& path) const {
    if (options_.progress) options_.progress(fs::path_text(path));
}

void SourceReading::read(const std::filesystem::path& path, std::vector<Conversation>& out,
                         std::int64_t room) {
    if (room <= 0) return;
    const std::string key = formats::path_key(path);
    // A file of a source read already.
    if (files_.contains(key) || sources_.contains(key)) return;

    if (is_sqlite_store(path)) {
        // A store's own modification time says nothing about the data in
        // its write-ahead log, so stores are read afresh every time.
        ++sources_read_;
        report(path);
        append(out, stores::read_store(path, tool_, room), room);
        return;
    }

    // A file read before as a source of its own is found in the cache
    // without opening it.
    std::optional<FileStatus> status;
    if (cache_ != nullptr) {
        status = file_status(path);
        if (status) {
            DiscoveryCache::Lookup hit = cache_->lookup(path, *status, tool_);
            if (hit.hit) {
                ++sources_read_;
                sources_.insert(key);
                append(out, std::move(hit.conversations), room);
                return;
            }
        }
    }

    const std::optional<formats::ShapeProbe> probe = formats::ShapeProbe::of_file(path);
    std::optional<formats::Source> source;
    if (probe) source = formats::FormatRegistry::shipped().recognise(*probe);
    if (source && source->reader->own_tool_only() &&
        source->reader->tool(source->path).id != tool_.id())
        source.reset();
    if (!source) {
        ++sources_read_;
        report(path);
        std::optional<Conversation> conversation =
            formats::generic_conversation(path, probe, tool_);
        if (cache_ != nullptr && status) cache_->store(path, *status, tool_, conversation);
        if (conversation) out.push_back(std::move(*conversation));
        return;
    }

    if (!sources_.insert(formats::path_key(source->path)).second) return;
    for (const std::filesystem::path& file : source->files) files_.insert(formats::path_key(file));
    ++sources_read_;
    const std::optional<FileStatus> source_status = formats::source_status(*source);
    if (cache_ != nullptr && source_status) {
        DiscoveryCache::Lookup hit = cache_->lookup(source->path, *source_status, tool_);
        if (hit.hit) {
            append(out, std::move(hit.conversations), room);
            return;
        }
    }
    report(source->path);
    std::vector<Conversation> read = source->reader->read(*source, tool_);
    if (cache_ != nullptr && source_status)
        cache_->store(source->path, *source_status, tool_, read);
    append(out, std::move(read), room);
}

}  // namespace qv::discovery
