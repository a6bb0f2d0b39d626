#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/fs/files.h"

namespace qv::discovery {

// The records a discovery stores, written to a temporary beside the cache
// file as they are made, by a thread of its own. A first run over a large
// tree makes hundreds of megabytes of forms: held until the save, they
// took that much fresh memory (most of the cost of storing them) and then
// had to be written while the caller waited. Here each record goes to the
// thread and its buffer comes back for a later one. The temporary is in
// the cache file's layout (cache_file.h), so finish() only appends the
// other records and the closing mark and renames it over the cache file.
class CacheSpool {
  public:
    // Bytes held by the writer's queue at most; add() waits beyond that.
    static constexpr std::size_t MAX_QUEUED_BYTES = std::size_t{64} << 20;

    // A piece of the file: bytes of its own, or a view kept alive by `keep`.
    struct Piece {
        std::string owned{};
        std::string_view view{};
        std::shared_ptr<const void> keep{};

        std::string_view bytes() const noexcept { return owned.empty() ? view : owned; }
    };

    // A spool for the cache file `target` of at most `max_bytes`, its header
    // written; none when no temporary or thread can be had.
    static std::unique_ptr<CacheSpool> open(const std::filesystem::path& target,
                                            std::size_t max_bytes);
    // Stops the thread; the temporary goes unless finish() renamed it.
    ~CacheSpool();
    CacheSpool(const CacheSpool&) = delete;
    CacheSpool& operator=(const CacheSpool&) = delete;

    // An empty buffer for the next record, with the room of an earlier one.
    std::string buffer();
    // Hands back a buffer that did not become a record.
    void give_back(std::string buffer);
    // Whether a record of this size still fits, with the closing mark.
    bool has_room(std::size_t record_bytes) const noexcept;
    // Queues a whole record; returns where it starts in the file.
    std::uint64_t add(std::string record);
    std::size_t records() const noexcept { return records_; }
    // The bytes added so far, the header included.
    std::uint64_t bytes() const noexcept { return added_; }
    // Whether every record so far was written.
    bool healthy() const;
    // Reads `size` bytes at `at` (within the records added) into `out`,
    // once the thread has written them; false when they cannot be read.
    bool read(std::uint64_t at, std::size_t size, std::string& out);
    // Appends `tail` after the records and renames the file over the cache
    // file, on the spool's thread; the future tells whether it worked. No
    // records are added afterwards.
    std::future<bool> finish(std::vector<Piece> tail);

  private:
    CacheSpool(const std::filesystem::path& target, std::size_t max_bytes);
    std::uint64_t enqueue(std::string bytes);
    void run();
    void write(std::string_view bytes);

    std::filesystem::path target_;
    fs::TempFile temp_;
    std::uint64_t limit_;
    std::FILE* out_ = nullptr;
    std::FILE* in_ = nullptr;
    // Bytes handed to add() so far (the file's size once written) and records.
    std::uint64_t added_ = 0;
    std::size_t records_ = 0;

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Piece> queue_;
    std::size_t queued_bytes_ = 0;
    std::uint64_t written_ = 0;
    std::vector<std::string> spare_;
    bool failed_ = false;
    bool finishing_ = false;
    bool stopping_ = false;
    std::promise<bool> finished_;
    std::thread thread_;
};

}  // namespace qv::discovery
