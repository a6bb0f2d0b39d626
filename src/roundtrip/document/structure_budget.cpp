/*
 * Checks a round-trip document against the hard structure limits, whether it is given as model
 * records or as parsed JSON. Both entry points first compare a record count with MAX_JSON_RECORDS
 * and then run a Budget over every value. The model walk visits each record's fields in a fixed
 * order and charges one node per value. The JSON walk visits the tree in pre-order with an
 * explicit stack. Budget keeps a running node count and the first failed limit. After a failure
 * every later call returns false at once, so the && chains stop and issue() reports that single
 * code at location "document".
 */
#include "roundtrip/document/structure_budget.h"

#include <string>
#include <string_view>
#include <vector>

#include "core/text/unicode.h"
#include "roundtrip/document/limits.h"

namespace qv::roundtrip {

namespace {

bool oversized(std::string_view text) noexcept {
    // A string of no more bytes than the limit has no more code points.
    return text.size() > MAX_JSON_STRING_CHARS &&
           text::code_point_length(text) > MAX_JSON_STRING_CHARS;
}

// Counts values and checks each against the limits; the first failure
// stops everything after it.
class Budget {
  public:
    bool failed() const noexcept { return failure_.has_value(); }
    std::optional<RoundTripIssue> issue() const {
        if (!failure_) return std::nullopt;
        return RoundTripIssue(*failure_, "document");
    }

    // One value at `depth`; false once a limit is passed.
    bool node(std::size_t depth) {
        // A stored failure makes every later check fail too, so callers stop at the first limit
        // passed.
        if (failure_) return false;
        // The node count is checked before the depth, so a value that passes both limits at once
        // reports the node limit.
        if (++nodes_ > MAX_JSON_NODES) return fail(RoundTripCode::NODE_COUNT_LIMIT);
        if (depth > MAX_JSON_DEPTH) return fail(RoundTripCode::NESTING_DEPTH_LIMIT);
        return true;
    }
    bool text(std::string_view value, std::size_t depth) {
        if (!node(depth)) return false;
        // The string is charged as a node, then fails only when it is over the code-point limit.
        // fail() returns false, so the expression is false on either failure.
        return !oversized(value) || fail(RoundTripCode::OVERSIZED_STRING);
    }
    bool collection(std::size_t size, std::size_t depth) {
        if (!node(depth)) return false;
        // The collection itself is one node; its children are charged by the caller, each one
        // level deeper.
        return size <= MAX_JSON_COLLECTION_ITEMS || fail(RoundTripCode::OVERSIZED_COLLECTION);
    }
    bool texts(const std::vector<std::string>& items, std::size_t depth) {
        if (!collection(items.size(), depth)) return false;
        for (const std::string& item : items) {
            if (!text(item, depth + 1)) return false;
        }
        return true;
    }

    // A whole JSON value whose root is at `depth`, walked with a stack.
    bool value(const json::Value& root, std::size_t depth) {
        // A string or scalar root needs no stack.
        if (root.is_text()) return text(root.as_text(), depth);
        if (!root.is_array() && !root.is_object()) return node(depth);
        struct Item {
            const json::Value* value;
            std::size_t depth;
        };
        // With an explicit stack, deep documents cannot exhaust the call stack, and the depth
        // carried by each entry still enforces the depth limit.
        std::vector<Item> stack{{&root, depth}};
        while (!stack.empty()) {
            const Item item = stack.back();
            stack.pop_back();
            const json::Value& v = *item.value;
            switch (v.kind()) {
                case json::Kind::text:
                    if (!text(v.as_text(), item.depth)) return false;
                    break;
                case json::Kind::array: {
                    const json::Array& array = v.as_array();
                    if (!collection(array.size(), item.depth)) return false;
                    // Pushed last to first, so that they are visited in order.
                    for (auto it = array.rbegin(); it != array.rend(); ++it)
                        stack.push_back({&*it, item.depth + 1});
                    break;
                }
                case json::Kind::object: {
                    const json::Object& object = v.as_object();
                    if (!collection(object.size(), item.depth)) return false;
                    for (const auto& member : object) {
                        // Keys are checked for length but are not charged as nodes; only the
                        // values are pushed.
                        if (oversized(member.first)) return fail(RoundTripCode::OVERSIZED_STRING);
                    }
                    // Pushed in reverse index order so that value_at(0) is popped first, which
                    // keeps the walk in pre-order.
                    for (std::size_t i = object.size(); i-- > 0;)
                        stack.push_back({&object.value_at(i), item.depth + 1});
                    break;
                }
                default:
                    if (!node(item.depth)) return false;
            }
        }
        return true;
    }
    // Used for metadata and extensions in the model walk. The object is one node at depth, and
    // each member value is walked as a whole value at depth + 1.
    bool object(const json::Object& object, std::size_t depth) {
        // Its members in their order, as for any object.
        if (!collection(object.size(), depth)) return false;
        for (const auto& member : object) {
            if (oversized(member.first)) return fail(RoundTripCode::OVERSIZED_STRING);
        }
        for (std::size_t i = 0; i < object.size(); ++i) {
            if (!value(object.value_at(i), depth + 1)) return false;
        }
        return true;
    }

  private:
    // Records the code and returns false, so a call can end a && chain or be returned directly.
    bool fail(RoundTripCode code) {
        failure_ = code;
        return false;
    }

    std::size_t nodes_ = 0;
    std::optional<RoundTripCode> failure_;
};

// The records' children, in the fixed order of their dictionary forms.

bool walk(Budget& b, const ChatMessage& m, std::size_t depth) {
    const std::size_t d = depth + 1;
    // Each bare b.node(d) among the text calls charges a field that is not a string. The record
    // itself is charged at depth and its fields at d, so a message at depth 4 has its strings at
    // depth 5.
    return b.node(depth) && b.node(d) && b.text(m.role, d) && b.text(m.content, d) &&
           b.text(m.timestamp, d) && b.text(m.model, d) && b.text(m.tool_name, d) &&
           b.object(m.metadata, d) && b.text(m.id, d) && b.text(m.record_uid.str(), d);
}

bool walk(Budget& b, const Conversation& c, std::size_t depth) {
    const std::size_t d = depth + 1;
    // The messages list is a collection at d and each message a record at d + 1, as array items
    // would be in the parsed form.
    if (!(b.node(depth) && b.text(Conversation::SCHEMA, d) && b.text(c.id, d) &&
          b.text(c.title, d) && b.text(c.source_tool_id, d) && b.text(c.source_tool_name, d) &&
          b.text(c.started_at, d) && b.text(c.updated_at, d) && b.text(c.workspace_path, d) &&
          b.text(c.source_path, d) && b.text(c.model, d) && b.object(c.metadata, d) &&
          b.collection(c.messages.size(), d)))
        return false;
    for (const ChatMessage& m : c.messages) {
        if (!walk(b, m, d + 1)) return false;
    }
    return b.node(d) && b.text(c.record_uid, d);
}

bool walk(Budget& b, const ToolDefinition& t, std::size_t depth) {
    const std::size_t d = depth + 1;
    return b.node(depth) && b.text(t.id, d) && b.text(t.name, d) && b.text(t.kind, d) &&
           b.text(t.vendor, d) && b.text(t.website, d) && b.texts(t.executable_names, d) &&
           b.texts(t.command_names, d) && b.texts(t.uninstall_patterns, d) &&
           b.texts(t.path_hints, d) && b.texts(t.data_hints, d) && b.text(t.adapter, d) &&
           b.texts(t.launch_args, d) && b.node(d) && b.text(t.notes, d);
}

bool walk(Budget& b, const DetectedTool& t, std::size_t depth) {
    const std::size_t d = depth + 1;
    // The definition is walked as a nested object at d, so its own fields sit at d + 1.
    return b.node(depth) && walk(b, t.definition, d) && b.node(d) && b.text(t.executable_path, d) &&
           b.text(t.version, d) && b.text(t.install_location, d) && b.text(t.detection_method, d) &&
           b.text(t.status, d) && b.node(d) && b.node(d) && b.text(t.record_uid, d);
}

bool walk(Budget& b, const TransferRecord& t, std::size_t depth) {
    const std::size_t d = depth + 1;
    return b.node(depth) && b.text(t.id, d) && b.text(t.created_at, d) &&
           b.text(t.source_tool, d) && b.text(t.target_tool, d) && b.node(d) &&
           b.text(t.output_path, d) && b.text(t.workspace_path, d) && b.text(t.status, d) &&
           b.text(t.notes, d) && b.text(t.record_uid, d);
}

template <class Record>
bool walk_all(Budget& b, const std::vector<Record>& records, std::size_t depth) {
    // The list is one collection node at depth, and each record sits one level deeper.
    if (!b.collection(records.size(), depth)) return false;
    for (const Record& record : records) {
        if (!walk(b, record, depth + 1)) return false;
    }
    return true;
}

bool walk(Budget& b, const RoundTripDocument& doc) {
    // The document is the root at depth 1 and its fields are at depth 2, matching
    // budget.value(value, 1) on the parsed form.
    constexpr std::size_t d = 2;
    return b.node(1) && b.text(doc.schema, d) && b.text(doc.document_id, d) &&
           b.text(doc.generated_at, d) && b.node(d) && b.node(d) &&
           walk_all(b, doc.conversations, d) && walk_all(b, doc.tools, d) &&
           walk_all(b, doc.transfers, d) && b.object(doc.extensions, d);
}

}  // namespace

std::size_t document_record_count(const RoundTripDocument& document) noexcept {
    std::size_t count =
        document.conversations.size() + document.tools.size() + document.transfers.size();
    // Example: 2 conversations with 3 and 5 messages, 4 tools and 1 transfer give 2 + 4 + 1 + 8 =
    // 15.
    for (const Conversation& c : document.conversations) count += c.messages.size();
    return count;
}

std::size_t canonical_json_record_count(const json::Value& value) noexcept {
    // A root that is not an object has no records to count; the budget walk still checks its size
    // and depth.
    if (!value.is_object()) return 0;
    auto entries = [](const json::Value* v) -> const json::Array* {
        return v != nullptr && v->is_array() ? &v->as_array() : nullptr;
    };
    std::size_t count = 0;
    if (const json::Array* conversations = entries(value.find("conversations"))) {
        count += conversations->size();
        for (const json::Value& c : *conversations) {
            // Only a messages member that is an array adds to the count.
            if (const json::Array* messages = entries(c.find("messages")))
                count += messages->size();
        }
    }
    if (const json::Array* tools = entries(value.find("tools"))) count += tools->size();
    if (const json::Array* transfers = entries(value.find("transfers"))) count += transfers->size();
    return count;
}

std::optional<RoundTripIssue> structure_budget_issue(const RoundTripDocument& document) {
    // The cheap count runs first, so an oversized document is refused without walking its values.
    if (document_record_count(document) > MAX_JSON_RECORDS)
        return RoundTripIssue(RoundTripCode::RECORD_COUNT_LIMIT, "document");
    Budget budget;
    // The walk's boolean result is not needed here; the failure stored in the Budget is what gets
    // reported.
    walk(budget, document);
    return budget.issue();
}

std::optional<RoundTripIssue> structure_budget_issue(const json::Value& value) {
    if (canonical_json_record_count(value) > MAX_JSON_RECORDS)
        return RoundTripIssue(RoundTripCode::RECORD_COUNT_LIMIT, "document");
    Budget budget;
    budget.value(value, 1);
    return budget.issue();
}

}  // namespace qv::roundtrip
