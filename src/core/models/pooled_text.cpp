/*
 * Implements the pooled text fields. Each text lives in one heap block that holds a
 * reference-count header, its length and its NUL-terminated bytes. Interned texts are looked up
 * first in a per-thread memo, then in the intern table, while owned texts get a fresh block in the
 * owned table. Copies retain the block, destructors release it, and the last release destroys it.
 */
#include "core/models/pooled_text.h"

#include <array>
#include <cstdlib>
#include <cstring>
#include <new>
#include <ostream>

#include "core/models/field_pool.h"

namespace qv::pooled {

namespace {

// A text behind a handle: its bytes follow the header, NUL-terminated.
struct TextBlock : PooledBlock {
    std::uint32_t size = 0;

    char* chars() noexcept { return reinterpret_cast<char*>(this + 1); }
    std::string_view view() noexcept { return {chars(), size}; }
};

TextBlock* make_block(std::string_view text) {
    // Refuses lengths of 2^31 or more, since the size is kept in 32 bits; one byte is added for
    // the NUL.
    if (text.size() >= OWNED_HANDLE) throw std::length_error("text too long for a message field");
    void* memory = ::operator new(sizeof(TextBlock) + text.size() + 1);
    auto* block = new (memory) TextBlock();
    block->size = static_cast<std::uint32_t>(text.size());
    std::memcpy(block->chars(), text.data(), text.size());
    block->chars()[text.size()] = '\0';
    return block;
}

// Mirrors make_block: the header is destroyed explicitly, and the raw memory goes back to operator
// delete.
void destroy_block(PooledBlock* block) noexcept {
    static_cast<TextBlock*>(block)->~TextBlock();
    ::operator delete(block);
}

// Both tables live for the whole run (they are never destroyed, so texts
// held by other objects with static storage stay readable to the end).
SlotTable& owned() {
    static SlotTable* table = new SlotTable();
    return *table;
}
InternTable& interned() {
    static InternTable* table = new InternTable();
    return *table;
}

TextBlock* block_of(std::uint32_t handle) noexcept {
    if ((handle & OWNED_HANDLE) != 0) return static_cast<TextBlock*>(owned().get(handle));
    return static_cast<TextBlock*>(const_cast<void*>(interned().get(handle)));
}

// The interned handle of a text: the few texts a thread met last are
// remembered, so that most lookups take no lock.
std::uint32_t intern(std::string_view text) {
    struct Memo {
        std::uint32_t handle = 0;
    };
    // There are 64 slots chosen by the low bits of the hash; the text is compared because slots
    // are shared.
    thread_local std::array<Memo, 64> memo{};
    const std::size_t hash = std::hash<std::string_view>{}(text);
    Memo& slot = memo[hash & (memo.size() - 1)];
    if (slot.handle != 0 && block_of(slot.handle)->view() == text) return slot.handle;
    const std::uint32_t handle = interned().find_or_add(text, [](std::string_view key) {
        // The table keys on a view into the block's own bytes, which stay in place because
        // interned blocks are never freed.
        TextBlock* block = make_block(key);
        return std::pair<const void*, std::string_view>(block, block->view());
    });
    if (handle != 0) slot.handle = handle;
    return handle;
}

}  // namespace

std::ostream& write_text(std::ostream& out, std::string_view text) { return out << text; }

template <TextPolicy P>
PooledText<P>::PooledText(std::string_view text) {
    if (text.empty()) return;
    // An interned text falls back to an owned block when the table refuses it (longer than
    // MAX_KEY_BYTES, or the table is full); a shared text always gets one. An empty text keeps
    // handle 0 and has no block.
    if constexpr (P == TextPolicy::interned) {
        handle_ = intern(text);
        if (handle_ != 0) return;
    }
    handle_ = owned().add(make_block(text));
}

template <TextPolicy P>
PooledText<P>::PooledText(const PooledText& other) noexcept : handle_(other.handle_) {
    if ((handle_ & OWNED_HANDLE) != 0) owned().retain(handle_);
}

template <TextPolicy P>
PooledText<P>& PooledText<P>::operator=(const PooledText& other) noexcept {
    if (this != &other) {
        PooledText copy(other);
        std::swap(handle_, copy.handle_);
    }
    return *this;
}

template <TextPolicy P>
PooledText<P>& PooledText<P>::operator=(PooledText&& other) noexcept {
    if (this != &other) {
        PooledText taken(std::move(other));
        std::swap(handle_, taken.handle_);
    }
    return *this;
}

template <TextPolicy P>
PooledText<P>::~PooledText() {
    if ((handle_ & OWNED_HANDLE) != 0) owned().release(handle_, destroy_block);
}

template <TextPolicy P>
std::string_view PooledText<P>::view() const noexcept {
    return handle_ == 0 ? std::string_view() : block_of(handle_)->view();
}

template <TextPolicy P>
const char* PooledText<P>::c_str() const noexcept {
    // Handle 0 answers with a literal, so c_str never returns null.
    return handle_ == 0 ? "" : block_of(handle_)->chars();
}

// Both policies are compiled here, matching the extern declarations, so the bodies stay in this
// file.
template class PooledText<TextPolicy::interned>;
template class PooledText<TextPolicy::shared>;

}  // namespace qv::pooled
