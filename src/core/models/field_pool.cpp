#include "core/models/field_pool.h"

#include <new>

namespace qv::pooled {

SlotTable::SlotTable() : segments_(new std::atomic<Segment*>[SEGMENTS]) {
    for (std::size_t i = 0; i < SEGMENTS; ++i)
        segments_[i].store(nullptr, std::memory_order_relaxed);
}

SlotTable::~SlotTable() {
    for (std::size_t i = 0; i < SEGMENTS; ++i) delete segments_[i].load();
}

std::uint32_t SlotTable::pop_free() noexcept {
    std::uint64_t top = free_top_.load(std::memory_order_acquire);
    for (;;) {
        const auto index = static_cast<std::uint32_t>(top);
        if (index == 0) return 0;
        // Another thread may take this slot first; then the count has
        // moved and the exchange fails, whatever was read here.
        const std::uint32_t below =
            segment_of(index)->below[index & SEGMENT_MASK].load(std::memory_order_relaxed);
        const std::uint64_t next = ((top >> 32) + 1) << 32 | below;
        if (free_top_.compare_exchange_weak(top, next, std::memory_order_acquire,
                                            std::memory_order_acquire)) {
            return index;
        }
    }
}

void SlotTable::push_free(std::uint32_t index) noexcept {
    std::atomic<std::uint32_t>& below = segment_of(index)->below[index & SEGMENT_MASK];
    std::uint64_t top = free_top_.load(std::memory_order_relaxed);
    for (;;) {
        below.store(static_cast<std::uint32_t>(top), std::memory_order_relaxed);
        const std::uint64_t next = ((top >> 32) + 1) << 32 | index;
        if (free_top_.compare_exchange_weak(top, next, std::memory_order_release,
                                            std::memory_order_relaxed)) {
            return;
        }
    }
}

std::uint32_t SlotTable::add(PooledBlock* block) {
    std::uint32_t index = pop_free();
    if (index == 0) {
        index = next_.load(std::memory_order_relaxed);
        do {
            if (index >= OWNED_HANDLE) throw std::bad_alloc();
        } while (!next_.compare_exchange_weak(index, index + 1, std::memory_order_relaxed));
        const std::size_t segment = index >> SEGMENT_BITS;
        if (segments_[segment].load(std::memory_order_acquire) == nullptr) {
            const std::lock_guard lock(grow_mutex_);
            if (segments_[segment].load(std::memory_order_relaxed) == nullptr)
                segments_[segment].store(new Segment(), std::memory_order_release);
        }
    }
    segment_of(index)->blocks[index & SEGMENT_MASK] = block;
    return index | OWNED_HANDLE;
}

void SlotTable::release(std::uint32_t handle, void (*destroy)(PooledBlock*)) noexcept {
    PooledBlock* block = get(handle);
    if (block->refs.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
    destroy(block);
    const std::uint32_t index = handle & ~OWNED_HANDLE;
    segment_of(index)->blocks[index & SEGMENT_MASK] = nullptr;
    push_free(index);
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
    const auto handle = static_cast<std::uint32_t>(index_.size() + 1);
    values_[handle].store(value, std::memory_order_release);
    index_.emplace(stored_key, handle);
    return handle;
}

}  // namespace qv::pooled
