/*
 * Keeps message metadata behind a 4-byte handle drawn from two tables of its own. An object
 * holding only a text event_type is interned once per key, and any other non-empty object lives in
 * a reference-counted owned block. Copies share the handle and retain owned blocks. edit() copies
 * the object into a new owned block unless this metadata is its only holder, so changes never
 * reach other copies or the interned values.
 */
#include "core/models/message_metadata.h"

#include <array>
#include <new>

#include "core/models/field_pool.h"

namespace qv {

namespace {

using pooled::OWNED_HANDLE;
using pooled::PooledBlock;

constexpr std::string_view EVENT_TYPE = "event_type";

struct ObjectBlock : PooledBlock {
    explicit ObjectBlock(json::Object o) : object(std::move(o)) {}
    json::Object object;
    // Filled only for interned blocks; the intern table's key is a view of this string.
    std::string key;  // the event type of an interned object
};

void destroy_block(PooledBlock* block) noexcept { delete static_cast<ObjectBlock*>(block); }

// Made on first use and never deleted, so metadata in static storage can still release its handle
// at exit.
pooled::SlotTable& owned() {
    static pooled::SlotTable* table = new pooled::SlotTable();
    return *table;
}
pooled::InternTable& interned() {
    static pooled::InternTable* table = new pooled::InternTable();
    return *table;
}

// The owned bit picks the table; callers rule out handle 0, which has no block.
ObjectBlock* block_of(std::uint32_t handle) noexcept {
    if ((handle & OWNED_HANDLE) != 0) return static_cast<ObjectBlock*>(owned().get(handle));
    return static_cast<ObjectBlock*>(const_cast<void*>(interned().get(handle)));
}

// The event type of an object that holds nothing else, or null.
const std::string* lone_event_type(const json::Object& object) noexcept {
    if (object.size() != 1 || object.key_at(0) != EVENT_TYPE) return nullptr;
    const json::Value& value = object.value_at(0);
    return value.is_text() ? &value.as_text() : nullptr;
}

std::uint32_t intern_event_type(std::string_view text) {
    struct Memo {
        std::uint32_t handle = 0;
    };
    // There are 32 slots chosen by hash. A slot is trusted only after its block's key matches,
    // since different texts share slots, and only nonzero handles are remembered.
    thread_local std::array<Memo, 32> memo{};
    Memo& slot = memo[std::hash<std::string_view>{}(text) & (memo.size() - 1)];
    if (slot.handle != 0 && block_of(slot.handle)->key == text) return slot.handle;
    const std::uint32_t handle = interned().find_or_add(text, [](std::string_view key) {
        json::Object object;
        object.append_unchecked(std::string(EVENT_TYPE), json::Value(key));
        auto* block = new ObjectBlock(std::move(object));
        block->key = key;
        return std::pair<const void*, std::string_view>(block, block->key);
    });
    if (handle != 0) slot.handle = handle;
    return handle;
}

const json::Object& empty_object() noexcept {
    static const json::Object* empty = new json::Object();
    return *empty;
}

}  // namespace

MessageMetadata::MessageMetadata(json::Object object) {
    if (object.empty()) return;
    if (const std::string* event_type = lone_event_type(object)) {
        handle_ = intern_event_type(*event_type);
        // When interning is refused (a key longer than MAX_KEY_BYTES or a full table), the object
        // becomes an owned block like any other.
        if (handle_ != 0) return;
    }
    handle_ = owned().add(new ObjectBlock(std::move(object)));
}

MessageMetadata MessageMetadata::event_type(std::string_view text) {
    MessageMetadata out;
    out.handle_ = intern_event_type(text);
    if (out.handle_ == 0) {
        json::Object object;
        object.append_unchecked(std::string(EVENT_TYPE), json::Value(text));
        out.handle_ = owned().add(new ObjectBlock(std::move(object)));
    }
    return out;
}

MessageMetadata::MessageMetadata(const MessageMetadata& other) noexcept : handle_(other.handle_) {
    if ((handle_ & OWNED_HANDLE) != 0) owned().retain(handle_);
}

// Copy-and-swap: the previous handle ends up in the temporary, whose destructor releases it.
MessageMetadata& MessageMetadata::operator=(const MessageMetadata& other) noexcept {
    if (this != &other) {
        MessageMetadata copy(other);
        std::swap(handle_, copy.handle_);
    }
    return *this;
}

MessageMetadata& MessageMetadata::operator=(MessageMetadata&& other) noexcept {
    if (this != &other) {
        // Leaves other at 0 and releases this object's previous handle when taken goes out of
        // scope.
        MessageMetadata taken(std::move(other));
        std::swap(handle_, taken.handle_);
    }
    return *this;
}

MessageMetadata::~MessageMetadata() {
    if ((handle_ & OWNED_HANDLE) != 0) owned().release(handle_, destroy_block);
}

const json::Object& MessageMetadata::object() const noexcept {
    return handle_ == 0 ? empty_object() : block_of(handle_)->object;
}

json::Object& MessageMetadata::edit() {
    if ((handle_ & OWNED_HANDLE) != 0) {
        ObjectBlock* block = block_of(handle_);
        // Only this metadata holds the object: it is changed where it is.
        if (block->refs.load(std::memory_order_acquire) == 1) return block->object;
    }
    // The new block is made before handle_ changes, so a throw leaves this metadata as it was; old
    // then releases the previous handle on return. For example, with two copies sharing refs = 2,
    // this one gets a fresh block and the other drops to 1.
    const std::uint32_t mine = owned().add(new ObjectBlock(object()));
    MessageMetadata old;
    old.handle_ = handle_;
    handle_ = mine;
    return block_of(handle_)->object;
}

}  // namespace qv
