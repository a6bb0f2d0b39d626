/*
 * Compares two round-trip documents by matching conversations, tools, transfers and messages on
 * record_uid, and fills a RoundTripDiff with counts and sorted field paths, never values.
 * flat_diff handles the three top-level collections. Messages are first flattened across all
 * conversations, so a message that moves to another conversation is still matched and is reported
 * through a synthetic conversation_uid field. When matched records compare equal with ==, no
 * dictionary forms are built and only the metadata check runs. Otherwise, each record's payload
 * (its dictionary form without identity and ordering keys) is walked by different_paths.
 * flow_metrics then counts merges and splits from where the surviving messages ended up.
 */
#include "roundtrip/document/diff.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <deque>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "core/json/compat.h"
#include "roundtrip/document/value_equality.h"

namespace qv::roundtrip {

namespace {

using json::Kind;
using json::Value;

bool value_equal(const Value& a, const Value& b) { return json_values_equal(a, b); }

bool ends_with(std::string_view text, std::string_view tail) {
    return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

// The paths below `prefix` where the two values differ. Metadata and
// extensions are reported whole; arrays are never descended into.
void different_paths(const Value& before, const Value& after, const std::string& prefix,
                     std::vector<std::string>& out) {
    // Equal subtrees add nothing, so the recursion stops as soon as both sides agree.
    if (value_equal(before, after)) return;
    // Any path whose text ends in "metadata" or "extensions" is reported as one path, with no
    // inner keys. For example, a change inside a conversation's metadata gives only
    // "conversation.metadata". The test is on the text alone, so a key such as "tool_metadata" is
    // treated the same way.
    if (ends_with(prefix, "metadata") || ends_with(prefix, "extensions")) {
        out.push_back(prefix);
        return;
    }
    // Reached when the values differ and either side is not an object. Arrays and scalars are
    // reported at their own path, and an empty prefix (a whole record that is not an object)
    // becomes "record".
    if (!before.is_object() || !after.is_object()) {
        out.push_back(prefix.empty() ? "record" : prefix);
        return;
    }
    // The union of both key sets, without repeats. Sorting the views compares bytes, which for
    // UTF-8 matches code point order. For example, before {a,b} and after {b,c} give a, b, c; "a"
    // and "c" are each reported, because each is missing on one side.
    std::vector<std::string_view> keys;
    for (const auto& member : before.as_object()) keys.push_back(member.first);
    for (const auto& member : after.as_object()) {
        if (!before.as_object().contains(member.first)) keys.push_back(member.first);
    }
    std::sort(keys.begin(), keys.end());
    for (std::string_view key : keys) {
        const std::string child =
            prefix.empty() ? std::string(key) : prefix + "." + std::string(key);
        const Value* x = before.find(key);
        const Value* y = after.find(key);
        if (x == nullptr || y == nullptr) {
            out.push_back(child);
        } else {
            different_paths(*x, *y, child, out);
        }
    }
}

// A record's dictionary form without what identifies or orders it.
Value payload(const Conversation& c) {
    // Messages are compared separately by message_diff. Schema and uid never count as field
    // changes.
    Value out = c.to_dict();
    for (std::string_view key : {"record_uid", "schema", "messages"}) out.as_object().erase(key);
    return out;
}
Value payload(const ChatMessage& m) {
    Value out = m.to_dict();
    // Index is dropped, so a message that only shifted position shows up as reordered, not as
    // changed.
    for (std::string_view key : {"record_uid", "index"}) out.as_object().erase(key);
    return out;
}
template <class Record>
Value payload(const Record& r) {
    Value out = r.to_dict();
    out.as_object().erase("record_uid");
    return out;
}

// Records equal as records have equal payloads; their dictionary forms are
// only made to find what differs (or to fail as making them would).
void check_form(const Conversation& c) {
    json::check_json_compatible(c.metadata, "$.conversation.metadata");
}
void check_form(const ChatMessage& m) {
    json::check_json_compatible(m.metadata, "$.message.metadata");
}
// No check runs for equal tools or transfers, so equal ones cost nothing here.
void check_form(const DetectedTool&) {}
void check_form(const TransferRecord&) {}

// Appends `type` + "." + each changed path; whether any.
bool record_changes(const Value& before, const Value& after, std::string_view type,
                    std::vector<std::string>& out) {
    std::vector<std::string> paths;
    // The empty prefix makes top-level keys appear bare, so the type and a dot can be prefixed
    // below. For example, a changed title gives "conversation.title".
    different_paths(before, after, "", paths);
    for (const std::string& path : paths) out.push_back(std::string(type) + "." + path);
    // May be false even when == said the records differ: a conversation whose only difference is
    // in its messages or schema has equal payloads and is not counted as changed.
    return !paths.empty();
}

// The number of positions of the common uids whose place differs.
std::size_t relative_reordered(const std::vector<std::string_view>& before,
                               const std::vector<std::string_view>& after,
                               const std::unordered_set<std::string_view>& common) {
    // Both orders are reduced to the uids present on both sides, so added and deleted records do
    // not shift positions.
    std::vector<std::string_view> x;
    std::vector<std::string_view> y;
    for (std::string_view uid : before) {
        if (common.contains(uid)) x.push_back(uid);
    }
    for (std::string_view uid : after) {
        if (common.contains(uid)) y.push_back(uid);
    }
    if (x == y) return 0;
    // A uid that repeats keeps the position of its last occurrence.
    std::unordered_map<std::string_view, std::size_t> position;
    for (std::size_t p = 0; p < x.size(); ++p) position[x[p]] = p;
    std::size_t count = 0;
    // Counts positions, not moves. For example, before A B C and after C A B gives 3, while
    // swapping only A and B gives 2.
    for (std::size_t p = 0; p < y.size(); ++p) {
        if (position[y[p]] != p) ++count;
    }
    return count;
}

struct FlatCounts {
    std::size_t added = 0;
    std::size_t changed = 0;
    std::size_t deleted = 0;
    std::size_t reordered = 0;
};

template <class Record>
FlatCounts flat_diff(const std::vector<Record>& before, const std::vector<Record>& after,
                     std::string_view type, std::vector<std::string>& changes) {
    // When a uid repeats, its last record stands for it.
    std::unordered_map<std::string_view, const Record*> old_records;
    // The keys view the records' own record_uid strings, so both vectors must outlive these maps.
    // The order vectors keep every occurrence, including repeats.
    std::unordered_map<std::string_view, const Record*> new_records;
    std::vector<std::string_view> old_order;
    std::vector<std::string_view> new_order;
    for (const Record& r : before) {
        old_records[r.record_uid] = &r;
        old_order.push_back(r.record_uid);
    }
    for (const Record& r : after) {
        new_records[r.record_uid] = &r;
        new_order.push_back(r.record_uid);
    }
    FlatCounts counts;
    std::unordered_set<std::string_view> common;
    // Hash-map order is arbitrary, so paths are appended in no fixed order. diff_documents sorts
    // them at the end.
    for (const auto& [uid, record] : new_records) {
        const auto old = old_records.find(uid);
        if (old == old_records.end()) {
            ++counts.added;
            continue;
        }
        common.insert(uid);
        // Equal records produce no paths. The metadata check still runs, so a value JSON cannot
        // hold fails just as building the form would.
        if (*old->second == *record) {
            check_form(*record);
            check_form(*old->second);
        } else if (record_changes(payload(*old->second), payload(*record), type, changes)) {
            ++counts.changed;
        }
    }
    for (const auto& entry : old_records) {
        if (!new_records.contains(entry.first)) ++counts.deleted;
    }
    counts.reordered = relative_reordered(old_order, new_order, common);
    return counts;
}

// Every message of a document by uid, with the uid of its conversation, and
// each conversation's message uids in order.
struct FlatMessages {
    struct Entry {
        const ChatMessage* message;
        std::string_view owner;
    };
    std::unordered_map<std::string_view, Entry> by_uid;
    std::unordered_map<std::string_view, std::vector<std::string_view>> by_owner;
    // A message keeps its uid in 16 bytes, not as text; the keys above view
    // these texts, which a deque keeps in place as it grows and when moved.
    std::deque<std::string> uid_texts;
};

// The by_uid keys and the ordered uids view uid_texts, and the owners view the conversations'
// record_uid, so the document must outlive the result. Conversations that share a uid also share
// one order vector, whose messages are appended in turn. A repeated message uid keeps its last
// entry in by_uid, but appears at every occurrence in the order.
FlatMessages flatten_messages(const RoundTripDocument& document) {
    FlatMessages flat;
    for (const Conversation& c : document.conversations) {
        std::vector<std::string_view>& order = flat.by_owner[c.record_uid];
        for (const ChatMessage& m : c.messages) {
            const std::string_view uid = flat.uid_texts.emplace_back(m.record_uid.str());
            flat.by_uid[uid] = {&m, c.record_uid};
            order.push_back(uid);
        }
    }
    return flat;
}

void message_diff(const FlatMessages& before, const FlatMessages& after, RoundTripDiff& diff) {
    std::unordered_set<std::string_view> moved;
    for (const auto& [uid, entry] : after.by_uid) {
        const auto old = before.by_uid.find(uid);
        if (old == before.by_uid.end()) {
            ++diff.added_messages;
            continue;
        }
        // Owners are compared as conversation uid text.
        const bool owner_changed = old->second.owner != entry.owner;
        if (!owner_changed && *old->second.message == *entry.message) {
            check_form(*entry.message);
            check_form(*old->second.message);
            continue;
        }
        Value x = payload(*old->second.message);
        Value y = payload(*entry.message);
        // Adding conversation_uid to both payloads makes every move produce the path
        // "message.conversation_uid", so a moved message is always counted as changed. The move is
        // also recorded as a reorder.
        if (owner_changed) {
            x.as_object().set("conversation_uid", Value(old->second.owner));
            y.as_object().set("conversation_uid", Value(entry.owner));
            moved.insert(uid);
        }
        if (record_changes(x, y, "message", diff.field_changes)) ++diff.changed_messages;
    }
    for (const auto& entry : before.by_uid) {
        if (!after.by_uid.contains(entry.first)) ++diff.deleted_messages;
    }

    // Moved messages, and those that stayed in their conversation but not
    // in their place among the others that stayed.
    std::unordered_set<std::string_view> reordered = moved;
    // Only conversations present on both sides are checked for reordering. Messages in new or
    // deleted conversations count only as moved, added or deleted.
    for (const auto& group : after.by_owner) {
        // Named copies: a lambda may not capture a structured binding in
        // the compilers the fuzz build uses.
        const std::string_view owner = group.first;
        const std::vector<std::string_view>& new_order = group.second;
        const auto old_order = before.by_owner.find(owner);
        if (old_order == before.by_owner.end()) continue;
        // True only for a message that exists in both documents and belongs to this conversation
        // in both.
        auto stayed = [&](std::string_view uid) {
            const auto x = before.by_uid.find(uid);
            const auto y = after.by_uid.find(uid);
            return x != before.by_uid.end() && y != after.by_uid.end() &&
                   x->second.owner == owner && y->second.owner == owner;
        };
        std::vector<std::string_view> x;
        std::vector<std::string_view> y;
        for (std::string_view uid : old_order->second) {
            if (stayed(uid)) x.push_back(uid);
        }
        for (std::string_view uid : new_order) {
            if (stayed(uid)) y.push_back(uid);
        }
        if (x == y) continue;
        std::unordered_map<std::string_view, std::size_t> position;
        for (std::size_t p = 0; p < x.size(); ++p) position[x[p]] = p;
        // Inserting into a set keeps a message that is both moved and displaced from being counted
        // twice. For example, before A B C and after B A C adds A and B.
        for (std::size_t p = 0; p < y.size(); ++p) {
            if (position[y[p]] != p) reordered.insert(y[p]);
        }
    }
    diff.reordered_messages = reordered.size();
}

// For each surviving message, records which old conversation fed which new one. For example, p1
// moving from P into Q gives sources[Q] = {P, Q} when Q keeps its own messages, so Q counts as
// merged and P, now feeding P and Q, counts as split.
void flow_metrics(const FlatMessages& before, const FlatMessages& after, RoundTripDiff& diff) {
    std::unordered_map<std::string_view, std::unordered_set<std::string_view>> sources;
    std::unordered_map<std::string_view, std::unordered_set<std::string_view>> targets;
    for (const auto& [uid, entry] : after.by_uid) {
        const auto old = before.by_uid.find(uid);
        if (old == before.by_uid.end()) continue;
        sources[entry.owner].insert(old->second.owner);
        targets[old->second.owner].insert(entry.owner);
    }
    // A conversation fed from two or more sources counts once, however many sources it has.
    for (const auto& entry : sources) diff.merged_conversations += entry.second.size() >= 2 ? 1 : 0;
    for (const auto& entry : targets) diff.split_conversations += entry.second.size() >= 2 ? 1 : 0;
}

}  // namespace

json::Value RoundTripDiff::to_dict() const {
    json::Array paths;
    paths.reserve(field_changes.size());
    for (const std::string& path : field_changes) paths.emplace_back(path);
    json::Object out;
    // Written in the declaration order of the struct, so the 16 counts come before field_changes
    // and the two flow counts.
    const std::pair<const char*, std::size_t> counts[] = {
        {"added_conversations", added_conversations},
        {"changed_conversations", changed_conversations},
        {"deleted_conversations", deleted_conversations},
        {"reordered_conversations", reordered_conversations},
        {"added_messages", added_messages},
        {"changed_messages", changed_messages},
        {"deleted_messages", deleted_messages},
        {"reordered_messages", reordered_messages},
        {"added_tools", added_tools},
        {"changed_tools", changed_tools},
        {"deleted_tools", deleted_tools},
        {"reordered_tools", reordered_tools},
        {"added_transfers", added_transfers},
        {"changed_transfers", changed_transfers},
        {"deleted_transfers", deleted_transfers},
        {"reordered_transfers", reordered_transfers},
    };
    for (const auto& [name, count] : counts) out.append_unchecked(name, json::Value(count));
    out.append_unchecked("field_changes", std::move(paths));
    out.append_unchecked("merged_conversations", json::Value(merged_conversations));
    out.append_unchecked("split_conversations", json::Value(split_conversations));
    return out;
}

RoundTripDiff diff_documents(const RoundTripDocument& before, const RoundTripDocument& after) {
    RoundTripDiff diff;
    // Conversations, messages, tools and transfers each append to field_changes, in that order,
    // before the final sort.
    const FlatCounts conversations =
        flat_diff(before.conversations, after.conversations, "conversation", diff.field_changes);
    diff.added_conversations = conversations.added;
    diff.changed_conversations = conversations.changed;
    diff.deleted_conversations = conversations.deleted;
    diff.reordered_conversations = conversations.reordered;

    // Both flattenings are kept for flow_metrics, and their views point into before and after, so
    // neither document may change while they are in use.
    const FlatMessages old_messages = flatten_messages(before);
    const FlatMessages new_messages = flatten_messages(after);
    message_diff(old_messages, new_messages, diff);

    const FlatCounts tools = flat_diff(before.tools, after.tools, "tool", diff.field_changes);
    diff.added_tools = tools.added;
    diff.changed_tools = tools.changed;
    diff.deleted_tools = tools.deleted;
    diff.reordered_tools = tools.reordered;
    const FlatCounts transfers =
        flat_diff(before.transfers, after.transfers, "transfer", diff.field_changes);
    diff.added_transfers = transfers.added;
    diff.changed_transfers = transfers.changed;
    diff.deleted_transfers = transfers.deleted;
    diff.reordered_transfers = transfers.reordered;

    flow_metrics(old_messages, new_messages, diff);
    // Sorting bytes gives code point order for UTF-8 paths and removes the arbitrary order in
    // which hash-map iteration added them.
    std::sort(diff.field_changes.begin(), diff.field_changes.end());
    return diff;
}

}  // namespace qv::roundtrip
