/*
 * Reads typed fields from a record's dictionary with fallbacks, converting through convert and
 * naming a bad value by its place: root and key joined by a dot.
 */
#include "core/models/record_fields.h"

#include "core/errors.h"
#include "core/ids/ids.h"
#include "core/models/convert.h"

namespace qv::detail {

namespace {

// For example, place_of("tool", "version") gives "tool.version".
std::string place_of(std::string_view root, std::string_view key) {
    std::string out(root);
    out += '.';
    out += key;
    return out;
}

}  // namespace

// A present key is converted even when its value is falsy; text_or below also falls back on falsy
// values.
std::string RecordFields::text(std::string_view key, std::string_view fallback) const {
    const json::Value* v = get(key);
    return v ? convert::text(*v) : std::string(fallback);
}

std::int64_t RecordFields::whole(std::string_view key, std::int64_t fallback) const {
    const json::Value* v = get(key);
    return v ? convert::whole(*v, place_of(root_, key)) : fallback;
}

bool RecordFields::truth(std::string_view key, bool fallback) const {
    const json::Value* v = get(key);
    return v ? convert::truth(*v) : fallback;
}

std::string RecordFields::text_or(std::string_view key, std::string_view fallback) const {
    const json::Value* v = get(key);
    return v && convert::truth(*v) ? convert::text(*v) : std::string(fallback);
}

// A missing or falsy uid gets a fresh one, so every record read this way has one.
std::string RecordFields::record_uid() const {
    const json::Value* v = get("record_uid");
    return v && convert::truth(*v) ? convert::text(*v) : new_record_uid();
}

json::Object RecordFields::object(std::string_view key, std::string_view what) const {
    const json::Value* v = get(key);
    // A missing or falsy value gives an empty object; any other value that is not an object throws
    // ValueError.
    if (v == nullptr || !convert::truth(*v)) return {};
    if (!v->is_object()) {
        throw ValueError(std::string(what) + " at " + place_of(root_, key) + " must be an object");
    }
    return v->as_object();
}

// Returns a pointer into object, valid as long as that object lives, or null for a missing or
// falsy value.
const json::Array* record_array(const json::Object& object, std::string_view key,
                                std::string_view what, std::string_view place) {
    const json::Value* v = object.find(key);
    if (v == nullptr || !convert::truth(*v)) return nullptr;
    if (!v->is_array())
        throw ValueError(std::string(what) + " at " + std::string(place) + " must be a list");
    return &v->as_array();
}

}  // namespace qv::detail
