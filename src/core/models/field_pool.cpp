#include "core/models/field_pool.h"

#include <new>

namespace qv::pooled {

SlotTable::SlotTable() : segments_(new std::atomic<PooledBlock**>[SEGMENTS]) {
    for (std::size_t i = 0; i < SEGMENTS; ++i)
        segments_[i].store(nullptr, std::memory_order_relaxed);
}

SlotTable::~SlotTable() {
    for (std::size_t i = 0; i < SEGMENTS; ++i) delete[] segments_[i].load();
}

std::uint32_t SlotTable::add(PooledBlock* block) {
    const std::lock_guard lock(mutex_);
    std::uint32_t index = 0;
    if (!free_.empty()) {
        index = free_.back();
        free_.pop_back();
    } else {
        if (next_ >= OWNED_HANDLE) throw std::bad_alloc();
        index = next_++;
        const std::size_t segment = index >> SEGMENT_BITS;
        if (segments_[segment].load(std::memory_order_relaxed) == nullptr) {
            segments_[segment].store(
                new PooledBlock* [std::size_t{1} << SEGMENT_BITS] {}, std::memory_order_release);
        }
    }
    segments_[index >> SEGMENT_BITS].load(std::memory_order_relaxed)[index & SEGMENT_MASK] = block;
    return index | OWNED_HANDLE;
}

void SlotTable::release(std::uint32_t handle, void (*destroy)(PooledBlock*)) noexcept {
    PooledBlock* block = get(handle);
    if (block->refs.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
    destroy(block);
    const std::uint32_t index = handle & ~OWNED_HANDLE;
    const std::lock_guard lock(mutex_);
    segments_[index >> SEGMENT_BITS].load(std::memory_order_relaxed)[index & SEGMENT_MASK] =
        nullptr;
    try {
        free_.push_back(index);
    } catch (...) {
        // Out of memory: the slot is simply not used again.
    }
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
