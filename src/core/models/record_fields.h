#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/json/value.h"

// Reading the fields of one record's dictionary form. Internal to the models.
namespace qv::detail {

class RecordFields {
  public:
    RecordFields(const json::Object& object, std::string_view root)
        : object_(object), root_(root) {}

    // Records are read in the order their dictionary form lists the
    // members, so the member after the last one found is nearly always the
    // one asked for next: one comparison instead of a scan.
    const json::Value* get(std::string_view key) const noexcept {
        std::size_t i = next_;
        if (i >= object_.size() || object_.key_at(i) != key) {
            i = object_.position(key);
            if (i == object_.size()) return nullptr;
        }
        next_ = i + 1;
        return &object_.value_at(i);
    }

    // absent-default: only an absent key takes the default.
    std::string text(std::string_view key, std::string_view fallback = {}) const;
    std::int64_t whole(std::string_view key, std::int64_t fallback) const;
    bool truth(std::string_view key, bool fallback) const;
    // empty-default: an absent or false-under-truth value takes the default.
    std::string text_or(std::string_view key, std::string_view fallback) const;
    // Record uids: empty-default a fresh uid.
    std::string record_uid() const;
    // Metadata-like members: empty-default {}, otherwise must be an object.
    json::Object object(std::string_view key, std::string_view what) const;

  private:
    const json::Object& object_;
    std::string_view root_;
    mutable std::size_t next_ = 0;
};

// Element arrays of a record: empty-default []; otherwise must be an array.
const json::Array* record_array(const json::Object& object, std::string_view key,
                                std::string_view what, std::string_view place);

}  // namespace qv::detail
