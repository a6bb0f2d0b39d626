/*
 * Implements the two tables behind pooled handles. SlotTable gives out owned handles from a
 * per-thread cache of free indices, refilled from a shared pool or from indices never used. A
 * release puts the index back in that cache, or first moves half of a full cache to the pool.
 * InternTable maps keys to handles under one mutex, while readers load values from a fixed array
 * without locking.
 */
#include "core/models/field_pool.h"

#include <algorithm>
#include <array>
#include <new>

namespace qv::pooled {

namespace {

// A thread's caches, one per table it uses (there are few tables); a table
// beyond them is used without one.
struct ThreadCaches {
    std::array<SlotTable::Local, 4> locals{};
    bool gone = false;

    ThreadCaches() = default;
    ThreadCaches(const ThreadCaches&) = delete;
    ThreadCaches& operator=(const ThreadCaches&) = delete;
    // Runs at thread exit; gone is set before the handles go back, so of() answers null from then
    // on.
    ~ThreadCaches() {
        gone = true;
        for (SlotTable::Local& local : locals) {
            if (local.table != nullptr) local.table->give_back(local);
        }
    }

    SlotTable::Local* of(SlotTable* table) noexcept {
        // A text freed by another object of the thread's end, after these.
        if (gone) return nullptr;
        for (SlotTable::Local& local : locals) {
            if (local.table == table) return &local;
            if (local.table == nullptr) {
                local.table = table;
                return &local;
            }
        }
        return nullptr;
    }
};

thread_local ThreadCaches thread_caches;

}  // namespace

SlotTable::SlotTable() : segments_(new std::atomic<Segment*>[SEGMENTS]) {
    for (std::size_t i = 0; i < SEGMENTS; ++i)
        segments_[i].store(nullptr, std::memory_order_relaxed);
}

SlotTable::~SlotTable() {
    for (std::size_t i = 0; i < SEGMENTS; ++i) delete segments_[i].load();
}

std::uint32_t SlotTable::reserve(std::uint32_t& count) {
    // Claims a run of indices with a compare-and-swap; a failed exchange reloads first, so the
    // limit check and clipping repeat. Because next_ starts at 1, index 0 is never given out.
    std::uint32_t first = next_.load(std::memory_order_relaxed);
    do {
        if (first >= OWNED_HANDLE) throw std::bad_alloc();
        count = std::min(count, OWNED_HANDLE - first);
    } while (!next_.compare_exchange_weak(first, first + count, std::memory_order_relaxed));
    // Makes every segment the run touches, checked again under grow_mutex_ so that two threads
    // never both make one. For example, first = 65530 with count = 64 ends at 65593 and covers
    // segments 0 and 1.
    for (std::size_t segment = first >> SEGMENT_BITS;
         segment <= (first + count - 1) >> SEGMENT_BITS; ++segment) {
        if (segments_[segment].load(std::memory_order_acquire) == nullptr) {
            const std::lock_guard lock(grow_mutex_);
            if (segments_[segment].load(std::memory_order_relaxed) == nullptr)
                segments_[segment].store(new Segment(), std::memory_order_release);
        }
    }
    return first;
}

void SlotTable::refill(Local& local) {
    {
        const std::lock_guard lock(pool_mutex_);
        // Takes up to BATCH handles from the back of the pool; new indices are reserved only when
        // the pool was empty.
        const std::size_t taken = std::min<std::size_t>(pool_.size(), Local::BATCH);
        std::copy(pool_.end() - static_cast<std::ptrdiff_t>(taken), pool_.end(), local.handles);
        pool_.resize(pool_.size() - taken);
        local.count = static_cast<std::uint32_t>(taken);
    }
    if (local.count > 0) return;
    // The handles are stored in descending order because add pops from the end. With first = 1,
    // handles[0] = 64 and handles[63] = 1, so 1 is used first.
    std::uint32_t count = Local::BATCH;
    const std::uint32_t first = reserve(count);
    // Handed out from the lowest.
    for (std::uint32_t i = count; i > 0; --i) local.handles[local.count++] = first + i - 1;
}

std::uint32_t SlotTable::add(PooledBlock* block) {
    std::uint32_t index = 0;
    if (Local* local = thread_caches.of(this); local != nullptr) {
        if (local->count == 0) refill(*local);
        index = local->handles[--local->count];
    } else {
        std::unique_lock lock(pool_mutex_);
        if (!pool_.empty()) {
            index = pool_.back();
            pool_.pop_back();
        } else {
            lock.unlock();
            std::uint32_t one = 1;
            index = reserve(one);
        }
    }
    segment_of(index)->blocks[index & SEGMENT_MASK] = block;
    return index | OWNED_HANDLE;
}

void SlotTable::release(std::uint32_t handle, void (*destroy)(PooledBlock*)) noexcept {
    PooledBlock* block = get(handle);
    // Only the caller that takes the count from 1 to 0 frees the block and its slot.
    if (block->refs.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
    destroy(block);
    const std::uint32_t index = handle & ~OWNED_HANDLE;
    segment_of(index)->blocks[index & SEGMENT_MASK] = nullptr;
    Local* local = thread_caches.of(this);
    try {
        if (local == nullptr) {
            const std::lock_guard lock(pool_mutex_);
            pool_.push_back(index);
            return;
        }
        // A full cache (2 * BATCH) moves its upper BATCH handles to the pool and keeps the lower
        // ones, so a thread that frees far more than it makes does not hoard them.
        if (local->count == 2 * Local::BATCH) {
            const std::lock_guard lock(pool_mutex_);
            pool_.insert(pool_.end(), local->handles + Local::BATCH, local->handles + local->count);
            local->count = Local::BATCH;
        }
    } catch (const std::bad_alloc&) {
        // No room to keep the handle for reuse: it is not used again.
        return;
    }
    local->handles[local->count++] = index;
}

void SlotTable::give_back(Local& local) noexcept {
    try {
        const std::lock_guard lock(pool_mutex_);
        pool_.insert(pool_.end(), local.handles, local.handles + local.count);
    } catch (const std::bad_alloc&) {
    }
    local.count = 0;
}

InternTable::InternTable() : values_(new std::atomic<const void*>[MAX_VALUES]) {
    for (std::size_t i = 0; i < MAX_VALUES; ++i)
        values_[i].store(nullptr, std::memory_order_relaxed);
}

InternTable::~InternTable() = default;

std::uint32_t InternTable::find_locked(std::string_view key) const {
    const auto it = index_.find(key);
    return it == index_.end() ? 0 : it->second;
}

std::uint32_t InternTable::add_locked(std::string_view stored_key, const void* value) {
    // Handles start at 1, so 0 stays the empty value, and find_or_add stops before MAX_VALUES, so
    // every handle fits in values_. The value is stored before the key enters the index, so a
    // handle found by another thread already reads its value.
    const auto handle = static_cast<std::uint32_t>(index_.size() + 1);
    values_[handle].store(value, std::memory_order_release);
    index_.emplace(stored_key, handle);
    return handle;
}

}  // namespace qv::pooled
