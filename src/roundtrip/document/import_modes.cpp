/*
 * Carries out the three import modes and the review of an import. Each mode works on validated
 * clones of its inputs and validates its result once more, so the caller's documents are left as
 * they were. Merge keys records by record_uid to decide which side wins and where each message
 * lives. Copy gives every imported record a uid not already used by the current document or
 * earlier in the same copy, and rewrites references to the old uids through one map.
 */
#include "roundtrip/document/import_modes.h"

#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "core/errors.h"
#include "core/ids/ids.h"
#include "roundtrip/document/staging.h"
#include "roundtrip/document/validation.h"

namespace qv::roundtrip {

namespace {

// Sets each index to its position, so after a merge the indexes run 0, 1, 2 and on with no gaps or
// repeats.
void renumber(std::vector<ChatMessage>& messages) {
    for (std::size_t i = 0; i < messages.size(); ++i)
        messages[i].index = static_cast<std::int64_t>(i);
}

// The imported records in order, then the current ones the import lacks.
template <class Record>
std::vector<Record> merge_flat_records(std::vector<Record>&& current,
                                       std::vector<Record>&& imported) {
    // Duplicate uids among imported records are all kept; the set only decides which current
    // records are dropped.
    std::unordered_set<std::string> imported_uids;
    for (const Record& r : imported) imported_uids.insert(r.record_uid);
    std::vector<Record> out = std::move(imported);
    for (Record& r : current) {
        // A current record whose uid the import also holds is dropped: current A,B and imported
        // B,C give B,C,A.
        if (!imported_uids.contains(r.record_uid)) out.push_back(std::move(r));
    }
    return out;
}

using UidMap = std::unordered_map<std::string, std::string>;

// Every text equal to an old uid, and every object key equal to one,
// becomes the new uid; nothing else changes.
json::Value remap_references(const json::Value& value, const UidMap& map) {
    // Texts and keys are matched whole: a longer text that merely contains an old uid is left as
    // it is.
    switch (value.kind()) {
        case json::Kind::text: {
            const auto it = map.find(value.as_text());
            return it == map.end() ? value : json::Value(it->second);
        }
        case json::Kind::array: {
            json::Array out;
            out.reserve(value.as_array().size());
            for (const json::Value& item : value.as_array())
                out.push_back(remap_references(item, map));
            return out;
        }
        case json::Kind::object: {
            json::Object out;
            out.reserve(value.as_object().size());
            for (const auto& [key, item] : value.as_object()) {
                const auto it = map.find(key);
                // A key equal to an old uid is renamed; values are remapped under renamed and kept
                // keys alike.
                out.set(it == map.end() ? key : it->second, remap_references(item, map));
            }
            return out;
        }
        default:
            return value;
    }
}

json::Object remap_object(const json::Object& object, const UidMap& map) {
    // Wraps the object in a value to reuse the recursive walk; an object always comes back as an
    // object.
    return std::move(remap_references(json::Value(object), map).as_object());
}

}  // namespace

RoundTripImportResult build_import_review(const RoundTripDocument& current,
                                          const RoundTripDocument& imported) {
    RoundTripImportResult result;
    // The import is cloned once, and validation, diff and flags all describe that clone, so the
    // result owns its document.
    result.document = imported.clone();
    // Issues are only collected here; nothing throws.
    result.issues = validate_document(result.document);
    result.diff = diff_documents(current, result.document);
    result.source_kind = "staged";
    result.redacted = result.document.redacted;
    result.lossy = result.document.lossy;
    return result;
}

RoundTripDocument apply_import_mode(const RoundTripDocument& current,
                                    const RoundTripDocument& imported, std::string_view mode) {
    // Mode names are compared exactly, case included.
    if (mode == "replace") return replace_snapshot(current, imported);
    if (mode == "merge") return merge_snapshot(current, imported);
    if (mode == "copy") return add_as_copy(current, imported);
    throw ValueError("Unknown import mode: '" + std::string(mode) + "'");
}

RoundTripDocument replace_snapshot(const RoundTripDocument& /*current*/,
                                   const RoundTripDocument& imported) {
    return validated_clone(imported);
}

RoundTripDocument merge_snapshot(const RoundTripDocument& current,
                                 const RoundTripDocument& imported) {
    // The current document is validated before the import, so its errors are reported first.
    RoundTripDocument base = validated_clone(current);
    RoundTripDocument incoming = validated_clone(imported);

    std::unordered_set<std::string> imported_conversations;
    std::unordered_set<std::string> imported_messages;
    for (const Conversation& c : incoming.conversations) {
        imported_conversations.insert(c.record_uid);
        for (const ChatMessage& m : c.messages) imported_messages.insert(m.record_uid);
    }
    // Pointers into base.conversations, which is not resized while they are used.
    std::unordered_map<std::string, Conversation*> current_by_uid;
    for (Conversation& c : base.conversations) current_by_uid[c.record_uid] = &c;

    RoundTripDocument merged;
    merged.schema = base.schema;
    merged.document_id = base.document_id;
    merged.generated_at = base.generated_at;
    merged.redacted = base.redacted && incoming.redacted;
    merged.lossy = base.lossy || incoming.lossy;
    merged.conversations.reserve(base.conversations.size() + incoming.conversations.size());
    // Imported conversations come first, in their own order.
    for (Conversation& c : incoming.conversations) {
        const auto kept = current_by_uid.find(c.record_uid);
        if (kept != current_by_uid.end()) {
            // Messages of the archive the import holds nowhere come back
            // after the imported ones.
            for (ChatMessage& m : kept->second->messages) {
                // Current messages m1,m2,m3 against imported m2,m4 give m2,m4,m1,m3, renumbered 0
                // to 3. The moved-from messages are never read again, since this conversation's
                // uid is imported and the loop below skips it.
                if (!imported_messages.contains(m.record_uid)) c.messages.push_back(std::move(m));
            }
        }
        renumber(c.messages);
        merged.conversations.push_back(std::move(c));
    }
    // Current conversations the import lacks follow, in their current order.
    for (Conversation& c : base.conversations) {
        if (imported_conversations.contains(c.record_uid)) continue;
        // A message the import holds lives where the import put it.
        std::erase_if(c.messages, [&](const ChatMessage& m) {
            return imported_messages.contains(m.record_uid);
        });
        renumber(c.messages);
        merged.conversations.push_back(std::move(c));
    }
    merged.tools = merge_flat_records(std::move(base.tools), std::move(incoming.tools));
    merged.transfers = merge_flat_records(std::move(base.transfers), std::move(incoming.transfers));
    merged.extensions = std::move(base.extensions);
    // Imported extensions are set over the current ones, so an imported key is applied last.
    for (auto& [key, value] : incoming.extensions.members()) merged.extensions.set(key, value);
    // The merged document is validated once more before it is returned.
    return validated_clone(merged);
}

RoundTripDocument add_as_copy(const RoundTripDocument& current, const RoundTripDocument& imported) {
    RoundTripDocument result = validated_clone(current);
    RoundTripDocument incoming = validated_clone(imported);

    // Every uid of the current document, so a new uid never repeats one of them.
    std::unordered_set<std::string> in_use;
    for (const Conversation& c : result.conversations) {
        in_use.insert(c.record_uid);
        for (const ChatMessage& m : c.messages) in_use.insert(m.record_uid);
    }
    for (const DetectedTool& t : result.tools) in_use.insert(t.record_uid);
    for (const TransferRecord& t : result.transfers) in_use.insert(t.record_uid);

    UidMap map;
    // Draws new uids until one is unused, marks it as used and maps the old uid to it; an old uid
    // met twice keeps its last mapping.
    auto fresh = [&](const std::string& old) {
        std::string uid = new_record_uid();
        while (in_use.contains(uid)) uid = new_record_uid();
        in_use.insert(uid);
        map[old] = uid;
    };
    for (const Conversation& c : incoming.conversations) {
        fresh(c.record_uid);
        for (const ChatMessage& m : c.messages) fresh(m.record_uid);
    }
    for (const DetectedTool& t : incoming.tools) fresh(t.record_uid);
    for (const TransferRecord& t : incoming.transfers) fresh(t.record_uid);

    for (Conversation& c : incoming.conversations) {
        // map.at cannot miss here, since every imported uid was mapped in the loops above.
        c.record_uid = map.at(c.record_uid);
        c.metadata = remap_object(c.metadata, map);
        for (ChatMessage& m : c.messages) {
            m.record_uid = map.at(m.record_uid);
            m.metadata = remap_object(m.metadata, map);
        }
        result.conversations.push_back(std::move(c));
    }
    for (DetectedTool& t : incoming.tools) {
        t.record_uid = map.at(t.record_uid);
        result.tools.push_back(std::move(t));
    }
    for (TransferRecord& t : incoming.transfers) {
        t.record_uid = map.at(t.record_uid);
        result.transfers.push_back(std::move(t));
    }
    // Extensions are remapped, and only keys the current document lacks are added; on a clash the
    // current value stays.
    const json::Object extensions = remap_object(incoming.extensions, map);
    for (const auto& [key, value] : extensions) {
        if (!result.extensions.contains(key)) result.extensions.set(key, value);
    }
    // Redacted only when both documents are; lossy when either is.
    result.redacted = result.redacted && incoming.redacted;
    result.lossy = result.lossy || incoming.lossy;
    return validated_clone(result);
}

}  // namespace qv::roundtrip
