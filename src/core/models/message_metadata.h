#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "core/json/value.h"

namespace qv {

// A message's metadata object in 4 bytes. Nearly every message has none,
// or only {"event_type": <text>} with one of a few texts: those are held
// once for the whole run. Any other object is shared by the copies of a
// message and copied only when one of them changes it.
//
// It reads like the json::Object it holds (find, size, iteration, ==, a
// conversion to const json::Object&); changes go through set,
// append_unchecked, insert_new, erase, or edit() for the object itself.
class MessageMetadata {
  public:
    MessageMetadata() noexcept = default;
    MessageMetadata(json::Object object);  // NOLINT(google-explicit-constructor)
    MessageMetadata(std::initializer_list<json::Object::Member> members)
        : MessageMetadata(json::Object(members)) {}
    MessageMetadata(const MessageMetadata& other) noexcept;
    MessageMetadata(MessageMetadata&& other) noexcept : handle_(other.handle_) {
        other.handle_ = 0;
    }
    MessageMetadata& operator=(const MessageMetadata& other) noexcept;
    MessageMetadata& operator=(MessageMetadata&& other) noexcept;
    ~MessageMetadata();

    // {"event_type": text}, the metadata of a message read from an event.
    static MessageMetadata event_type(std::string_view text);

    const json::Object& object() const noexcept;
    operator const json::Object&() const noexcept { return object(); }  // NOLINT

    std::size_t size() const noexcept { return object().size(); }
    bool empty() const noexcept { return handle_ == 0 || object().empty(); }
    json::Object::const_iterator begin() const noexcept { return object().begin(); }
    json::Object::const_iterator end() const noexcept { return object().end(); }
    const json::Value* find(std::string_view key) const noexcept { return object().find(key); }
    bool contains(std::string_view key) const noexcept { return object().contains(key); }
    std::size_t position(std::string_view key) const noexcept { return object().position(key); }
    const std::string& key_at(std::size_t i) const noexcept { return object().key_at(i); }
    const json::Value& value_at(std::size_t i) const noexcept { return object().value_at(i); }

    // The object, made this metadata's own, to be changed in place.
    json::Object& edit();
    json::Value& set(std::string key, json::Value value) {
        return edit().set(std::move(key), std::move(value));
    }
    bool insert_new(std::string key, json::Value value) {
        return edit().insert_new(std::move(key), std::move(value));
    }
    void append_unchecked(std::string key, json::Value value) {
        edit().append_unchecked(std::move(key), std::move(value));
    }
    bool erase(std::string_view key) { return !empty() && contains(key) && edit().erase(key); }
    void reserve(std::size_t n) { edit().reserve(n); }

    friend bool operator==(const MessageMetadata& a, const MessageMetadata& b) noexcept {
        return a.handle_ == b.handle_ || a.object() == b.object();
    }
    friend bool operator==(const MessageMetadata& a, const json::Object& b) noexcept {
        return a.object() == b;
    }

  private:
    std::uint32_t handle_ = 0;
};

}  // namespace qv
