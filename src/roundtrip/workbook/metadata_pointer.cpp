/*
 * Converts between metadata objects and per-leaf JSON Pointer rows. flatten_metadata walks an
 * object depth first, sharing one pointer buffer. set_pointer and delete_pointer split a pointer
 * with tokens_of and walk object members token by token. The escape functions apply the "~0" and
 * "~1" rules per token, and metadata_pointer_ref hashes owner and pointer into a row name.
 */
#include "roundtrip/workbook/metadata_pointer.h"

#include "core/errors.h"
#include "core/ids/ids.h"

namespace qv::roundtrip {

namespace {

// Each member appends "/" and its escaped key to the shared buffer and truncates back to mark
// afterwards, so siblings start from the parent's pointer: {"a":{"b":1},"c":{}} gives "/a/b" and
// "/c", with the empty object kept as a leaf.
void flatten_into(const json::Object& object, std::string& pointer,
                  std::vector<std::pair<std::string, const json::Value*>>& out) {
    for (const auto& [key, member] : object) {
        const std::size_t mark = pointer.size();
        pointer += '/';
        pointer += escape_pointer_token(key);
        if (member.is_object() && !member.as_object().empty()) {
            flatten_into(member.as_object(), pointer, out);
        } else {
            out.emplace_back(pointer, &member);
        }
        pointer.resize(mark);
    }
}

// The unescaped tokens of a non-empty pointer.
std::vector<std::string> tokens_of(std::string_view pointer) {
    // Callers handle the empty pointer first, so front() has a character. "/a~1b/c" gives the
    // tokens "a/b" and "c"; "/" gives one empty token.
    if (pointer.front() != '/') throw ValueError("invalid JSON pointer");
    std::vector<std::string> tokens;
    std::size_t start = 1;
    while (true) {
        // Checked before each token is added, so 64 tokens pass and a 65th throws.
        if (tokens.size() == MAX_POINTER_TOKENS) throw ValueError("JSON pointer is too deep");
        const std::size_t slash = pointer.find('/', start);
        const std::string_view raw = pointer.substr(
            start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
        tokens.push_back(unescape_pointer_token(raw));
        if (slash == std::string_view::npos) break;
        start = slash + 1;
    }
    return tokens;
}

}  // namespace

std::string escape_pointer_token(std::string_view token) {
    if (token.find_first_of("~/") == std::string_view::npos) return std::string(token);
    std::string out;
    // Each character is replaced once: "a~/b" becomes "a~0~1b".
    for (const char c : token) {
        if (c == '~') {
            out += "~0";
        } else if (c == '/') {
            out += "~1";
        } else {
            out += c;
        }
    }
    return out;
}

std::string unescape_pointer_token(std::string_view token) {
    if (token.find('~') == std::string_view::npos) return std::string(token);
    std::string out;
    for (std::size_t i = 0; i < token.size(); ++i) {
        if (token[i] != '~') {
            out += token[i];
            continue;
        }
        // A trailing "~", or a "~" followed by anything but 0 or 1, throws; "~01" decodes to "~1"
        // because the digit after "~" is consumed.
        if (i + 1 >= token.size() || (token[i + 1] != '0' && token[i + 1] != '1')) {
            throw ValueError("invalid JSON pointer escape");
        }
        out += token[i + 1] == '0' ? '~' : '/';
        ++i;
    }
    return out;
}

std::vector<std::pair<std::string, const json::Value*>> flatten_metadata(
    const json::Object& value) {
    std::vector<std::pair<std::string, const json::Value*>> out;
    std::string pointer;
    flatten_into(value, pointer, out);
    return out;
}

std::vector<std::pair<std::string, const json::Value*>> flatten_metadata(const json::Value& value) {
    if (value.is_object() && !value.as_object().empty()) return flatten_metadata(value.as_object());
    return {{std::string(), &value}};
}

std::string metadata_pointer_ref(std::string_view owner_type, std::string_view owner_uid,
                                 std::string_view pointer) {
    std::string material;
    material.reserve(owner_type.size() + owner_uid.size() + pointer.size() + 2);
    material += owner_type;
    // The U+0000 separators keep the pair ("ab", "c") from hashing the same material as ("a",
    // "bc").
    material += '\0';
    material += owner_uid;
    material += '\0';
    material += pointer;
    return "metadata-" + sha256_hex(material);
}

void set_pointer(json::Object& owner, std::string_view pointer, json::Value value) {
    if (pointer.empty()) {
        if (!value.is_object()) throw ValueError("metadata root must be an object");
        owner = std::move(value.as_object());
        return;
    }
    const std::vector<std::string> tokens = tokens_of(pointer);
    json::Object* at = &owner;
    for (std::size_t i = 0; i + 1 < tokens.size(); ++i) {
        json::Value* member = at->find(tokens[i]);
        if (member == nullptr) {
            // A missing or null intermediate becomes an empty object; an array or scalar stops the
            // walk with ValueError, and intermediates already created stay in place.
            member = &at->set(tokens[i], json::Object());
        } else if (member->is_null()) {
            *member = json::Object();
        } else if (!member->is_object()) {
            throw ValueError("JSON pointer traverses a non-object");
        }
        at = &member->as_object();
    }
    at->set(tokens.back(), std::move(value));
}

void delete_pointer(json::Object& owner, std::string_view pointer) {
    if (pointer.empty()) {
        owner = json::Object();
        return;
    }
    const std::vector<std::string> tokens = tokens_of(pointer);
    json::Object* at = &owner;
    for (std::size_t i = 0; i + 1 < tokens.size(); ++i) {
        json::Value* member = at->find(tokens[i]);
        // A missing step ends the walk quietly, so deleting a pointer that was never set is not an
        // error.
        if (member == nullptr || !member->is_object()) return;
        at = &member->as_object();
    }
    at->erase(tokens.back());
}

}  // namespace qv::roundtrip
