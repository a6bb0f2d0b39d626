#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string_view>
#include <unordered_map>
#include <vector>

// Where the small fields of messages keep their values: a message holds a
// 4-byte handle instead of a string or an object, so that millions of short
// messages cost little more than their text. Internal to the models.
//
// A handle is 0 for the empty value. Values that repeat across messages
// (roles, models, tool names, event types) are interned: one copy for the
// whole run, found again by its key, never freed. Every other value is
// owned: reference-counted, shared by the copies of a message, and freed
// with the last of them. Handles can be read from any thread that received
// them; making and freeing values is thread-safe.
namespace qv::pooled {

// The bit that marks a handle as owned; interned handles lie below it.
inline constexpr std::uint32_t OWNED_HANDLE = 0x8000'0000u;

// A reference-counted block behind an owned handle.
struct PooledBlock {
    std::atomic<std::uint32_t> refs{1};
};

// The owned blocks by handle, in segments that never move, so that a
// handle is read without a lock. Texts are made and freed by the million,
// from several threads at once while a warm run builds its records: a lock
// or a shared counter touched for each of them was a visible share of that
// work. So each thread keeps a few free handles of its own, taken from and
// given back to the table's pool a batch at a time. A table must outlive
// the threads that use it.
class SlotTable {
  public:
    SlotTable();
    ~SlotTable();
    SlotTable(const SlotTable&) = delete;
    SlotTable& operator=(const SlotTable&) = delete;

    // A new owned handle for `block` (its count at 1).
    std::uint32_t add(PooledBlock* block);
    PooledBlock* get(std::uint32_t handle) const noexcept {
        const std::uint32_t index = handle & ~OWNED_HANDLE;
        return segment_of(index)->blocks[index & SEGMENT_MASK];
    }
    void retain(std::uint32_t handle) const noexcept {
        get(handle)->refs.fetch_add(1, std::memory_order_relaxed);
    }
    // Drops one reference; the last one hands the block back to `destroy`
    // and frees the handle.
    void release(std::uint32_t handle, void (*destroy)(PooledBlock*)) noexcept;

    // The free handles a thread keeps for one table. Internal.
    struct Local {
        static constexpr std::uint32_t BATCH = 64;
        SlotTable* table = nullptr;
        std::uint32_t count = 0;
        std::uint32_t handles[2 * BATCH] = {};
    };
    // Hands a thread's free handles back to the pool, at the thread's end.
    void give_back(Local& local) noexcept;

  private:
    static constexpr unsigned SEGMENT_BITS = 16;
    static constexpr std::uint32_t SEGMENT_SLOTS = 1u << SEGMENT_BITS;
    static constexpr std::uint32_t SEGMENT_MASK = SEGMENT_SLOTS - 1;
    static constexpr std::size_t SEGMENTS = std::size_t{1} << (31 - SEGMENT_BITS);

    struct Segment {
        PooledBlock* blocks[SEGMENT_SLOTS] = {};
    };

    Segment* segment_of(std::uint32_t index) const noexcept {
        return segments_[index >> SEGMENT_BITS].load(std::memory_order_acquire);
    }
    // Fills an empty cache from the pool, else with new handles.
    void refill(Local& local);
    // Handles never used: [first, first + count), their segments made;
    // `count` shrinks when fewer are left.
    std::uint32_t reserve(std::uint32_t& count);

    std::unique_ptr<std::atomic<Segment*>[]> segments_;
    std::atomic<std::uint32_t> next_{1};
    std::mutex grow_mutex_;
    // Freed handles not held by a thread.
    std::mutex pool_mutex_;
    std::vector<std::uint32_t> pool_;
};

// The interned values by key. Bounded: once full, or for a long key,
// find_or_add answers 0 and the caller owns the value instead.
class InternTable {
  public:
    static constexpr std::size_t MAX_VALUES = 1u << 16;
    static constexpr std::size_t MAX_KEY_BYTES = 128;

    InternTable();
    ~InternTable();
    InternTable(const InternTable&) = delete;
    InternTable& operator=(const InternTable&) = delete;

    const void* get(std::uint32_t handle) const noexcept {
        return values_[handle].load(std::memory_order_acquire);
    }
    // The handle of the value under `key`, made by `make(key)` when new
    // (the value must keep a copy of the key, which the table then views).
    // 0 when the key is too long or the table is full.
    template <class Make>
    std::uint32_t find_or_add(std::string_view key, Make&& make);

  private:
    std::uint32_t find_locked(std::string_view key) const;
    std::uint32_t add_locked(std::string_view stored_key, const void* value);

    std::unique_ptr<std::atomic<const void*>[]> values_;
    mutable std::mutex mutex_;
    std::unordered_map<std::string_view, std::uint32_t> index_;
};

template <class Make>
std::uint32_t InternTable::find_or_add(std::string_view key, Make&& make) {
    if (key.size() > MAX_KEY_BYTES) return 0;
    const std::lock_guard lock(mutex_);
    if (const std::uint32_t known = find_locked(key)) return known;
    if (index_.size() + 1 >= MAX_VALUES) return 0;
    auto [value, stored_key] = make(key);
    return add_locked(stored_key, value);
}

}  // namespace qv::pooled
