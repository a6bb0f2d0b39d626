/*
 * Lays the edits from a returned workbook's record sheets over the baseline document:
 * conversations, tools and transfers through read_flat, then messages through read_messages. Each
 * data row first passes through start_row, which handles the delete action, the uid checks and the
 * record reference, and records deletions and ref-to-uid pairs in the sheet's SheetOutcome. Rows
 * that survive become records sorted by their "order" cell. Baseline records that no row names
 * keep their baseline position, and everything is stably sorted by order and then tie.
 * read_messages takes the overlaid conversations and the conversation sheet's outcome, so it runs
 * after read_conversations, and it rebuilds and renumbers every conversation's message list.
 */
#include <algorithm>
#include <optional>
#include <span>
#include <type_traits>

#include "core/ids/ids.h"
#include "core/json/parse.h"
#include "core/text/unicode.h"
#include "roundtrip/workbook/workbook_error.h"
#include "roundtrip/workbook/workbook_stages.h"

namespace qv::roundtrip::stages {

namespace {

using F = WorkbookFault;

// A record and where it goes: sheet rows by their "order" and then their
// place among the sheet's rows (from 1); kept baseline records at their
// baseline position p with N + p, so they follow rows of equal order.
template <class T>
struct Entry {
    std::int64_t order;
    std::size_t tie;
    T record;
};

template <class T>
void sort_entries(std::vector<Entry<T>>& entries) {
    // A lower order always wins, and equal orders fall back to tie. For example, (order 2, tie 1),
    // (order 1, tie 4) and (order 1, tie 2) sort as tie 2, tie 4, tie 1.
    std::stable_sort(entries.begin(), entries.end(), [](const Entry<T>& a, const Entry<T>& b) {
        return a.order != b.order ? a.order < b.order : a.tie < b.tie;
    });
}

// What every record sheet reads first: the action, then the uid rules, then
// (unless the row deletes) the record reference.
struct RowStart {
    // start_row returns no RowStart for a deleting row, so any returned value has this false.
    bool deletes = false;
    // True when the uid cell holds non-blank text, which means the row names an existing baseline
    // record.
    bool has_uid = false;
    std::string uid;  // the final uid (a new one for a new row)
    // The key into outcome.refs, and the owner reference that resolved_text receives for this
    // row's long texts.
    std::string ref;
};

// Slots of the four columns every record sheet shares, looked up once from the header map so that
// each row reads them by index.
struct RecordSlots {
    std::size_t uid;
    std::size_t action;
    std::size_t order;
    std::size_t ref;

    explicit RecordSlots(const HeaderMap& h)
        : uid(h.slot("record_uid")),
          action(h.slot("_action")),
          order(h.slot("order")),
          ref(h.slot("record_ref")) {}
};

std::optional<RowStart> start_row(const DataRow& row, const RecordSlots& slots,
                                  std::string_view owner_type, const UidSet& baseline_uids,
                                  RecordRows& seen, SheetOutcome& outcome) {
    RowStart start;
    // The action is read before the uid is checked, so a delete without a uid can be rejected
    // below.
    start.deletes = cell_delete_action(row, slots.action);
    std::string uid_text = cell_string(row.value(slots.uid));
    start.has_uid = !text::is_blank(uid_text);
    if (start.has_uid) {
        // seen is shared with record_reference and with the callers, which later skip baseline
        // records whose uids it holds.
        check_known_uid(row, slots.uid, uid_text, baseline_uids, seen);
    } else if (start.deletes) {
        // A delete needs a uid because without one there is no baseline record to remove; the
        // whole read fails, naming the sheet.
        throw RoundTripWorkbookError(F::delete_requires_uid, row.sheet());
    }
    if (start.deletes) {
        // A deleting row stops here, before any reference is read, and its caller adds no record
        // for it.
        outcome.deleted.insert(std::move(uid_text));
        return std::nullopt;
    }
    // The conditional copies uid_text, so moving uid_text into start.uid two lines below leaves
    // this call's argument intact. A new row passes an empty uid.
    start.ref = record_reference(row, slots.ref, start.has_uid ? uid_text : std::string(),
                                 owner_type, baseline_uids, seen);
    // A row without a uid is a new record and gets a fresh uid from new_record_uid.
    start.uid = start.has_uid ? std::move(uid_text) : new_record_uid();
    // Maps the reference to the final uid, so other sheets (OwnerRule for messages) can reach a
    // new record whose uid was only made here. A later row with the same ref overwrites the entry.
    outcome.refs[start.ref] = start.uid;
    return start;
}

// Copies every field except messages. read_messages rebuilds the message lists later, so a kept
// baseline conversation starts with none, just like one built from a row.
Conversation without_messages(const Conversation& c) {
    Conversation out;
    out.id = c.id;
    out.title = c.title;
    out.source_tool_id = c.source_tool_id;
    out.source_tool_name = c.source_tool_name;
    out.started_at = c.started_at;
    out.updated_at = c.updated_at;
    out.workspace_path = c.workspace_path;
    out.source_path = c.source_path;
    out.model = c.model;
    out.metadata = c.metadata;
    out.selected = c.selected;
    out.record_uid = c.record_uid;
    return out;
}

// Collects the record_uid of each record; duplicate uids collapse into one entry.
template <class T>
UidSet uids_of(const std::vector<T>& records) {
    UidSet out;
    out.reserve(records.size());
    for (const T& r : records) out.insert(r.record_uid);
    return out;
}

// A row with a uid describes its record completely; a baseline record with
// no row stays as it was, at its baseline position.
template <class T, class Build>
std::vector<T> read_flat(XlsxWorkbook& workbook, std::string_view sheet,
                         std::span<const std::string_view> headers, std::string_view owner_type,
                         const std::vector<T>& baseline, SheetOutcome& outcome, Build&& build) {
    const UidSet baseline_uids = uids_of(baseline);
    std::vector<Entry<T>> entries;
    RecordRows seen;
    // The header callback fills this and the row callback dereferences it, so read_data_rows must
    // deliver the header map before any row.
    std::optional<RecordSlots> slots;
    // Points at the map that read_data_rows passes to the header callback; build uses it inside
    // the row callback to find sheet-specific columns.
    const HeaderMap* header_map = nullptr;
    std::size_t s = 0;
    read_data_rows(
        workbook, sheet, headers,
        [&](const HeaderMap& h) {
            slots.emplace(h);
            header_map = &h;
        },
        [&](const DataRow& row) {
            // Incremented before start_row, so deleting rows also advance s; the first data row
            // gets tie 1.
            ++s;
            const auto start = start_row(row, *slots, owner_type, baseline_uids, seen, outcome);
            if (!start) return;
            T record = build(row, *header_map, *start);
            // A record sorts by its "order" cell, not by its place on the sheet; the place only
            // breaks ties.
            const std::int64_t order = cell_integer(row, slots->order);
            entries.push_back(Entry<T>{order, s, std::move(record)});
        });
    const std::size_t n = baseline.size();
    for (std::size_t p = 0; p < n; ++p) {
        const T& record = baseline[p];
        // Skips a baseline record whose uid a row already claimed in seen, so the row's version,
        // or its deletion, replaces it.
        if (seen.uids_seen.count(record.record_uid) != 0) continue;
        if constexpr (std::is_same_v<T, Conversation>) {
            // A kept conversation loses its messages here; read_messages fills them in later.
            entries.push_back(
                Entry<T>{static_cast<std::int64_t>(p), n + p, without_messages(record)});
        } else {
            entries.push_back(Entry<T>{static_cast<std::int64_t>(p), n + p, record});
        }
    }
    // Example with baseline A (p 0) and B (p 1), so N = 2, and one new row C with order 1 at s =
    // 1. The entries are A(0,2), B(1,3) and C(1,1), so the result is A, C, B.
    sort_entries(entries);
    std::vector<T> out;
    out.reserve(entries.size());
    // Records are moved out of the entries, which are discarded on return.
    for (Entry<T>& e : entries) out.push_back(std::move(e.record));
    return out;
}

// Parses the text strictly as JSON and requires an array whose items are all strings. ["a","b"]
// gives {"a","b"} and [] gives an empty list, while ["a",1] or {"a":1} throws invalid_json_list
// naming the cell at slot.
std::vector<std::string> json_string_list(const DataRow& row, std::size_t slot,
                                          const std::string& text) {
    auto parsed = json::parse(text, json::ParseMode::strict);
    const auto fail = [&] {
        // fail always throws, so no check below goes on with a value that failed.
        throw RoundTripWorkbookError(F::invalid_json_list, row.sheet(), row.coordinate(slot));
    };
    if (!parsed || !parsed.value().is_array()) fail();
    std::vector<std::string> out;
    for (const json::Value& item : parsed.value().as_array()) {
        if (!item.is_text()) fail();
        out.push_back(item.as_text());
    }
    return out;
}

}  // namespace

std::vector<Conversation> read_conversations(XlsxWorkbook& workbook,
                                             const RoundTripDocument& baseline,
                                             const LongTexts& texts, SheetOutcome& outcome) {
    // Keys are views into the baseline's uids; the baseline outlives this call, so they stay valid
    // while build runs.
    std::unordered_map<std::string_view, const Conversation*> by_uid;
    for (const Conversation& c : baseline.conversations) by_uid.emplace(c.record_uid, &c);
    return read_flat<Conversation>(
        workbook, SHEET_CONVERSATIONS, CONVERSATION_HEADERS, "conversation", baseline.conversations,
        outcome, [&](const DataRow& row, const HeaderMap& h, const RowStart& start) {
            auto text = [&](std::string_view column) {
                // Each text column goes through resolved_text with the owner type and the row's
                // reference, so a cell may point to long text kept in texts.
                return resolved_text(row, h.slot(column), texts, "conversation", start.ref, column);
            };
            Conversation c;
            c.record_uid = start.uid;
            c.id = text("id");
            c.title = text("title");
            c.source_tool_id = text("source_tool_id");
            c.source_tool_name = text("source_tool_name");
            c.started_at = text("started_at");
            c.updated_at = text("updated_at");
            c.workspace_path = text("workspace_path");
            c.source_path = text("source_path");
            c.model = text("model");
            c.selected = cell_boolean(row, h.slot("selected"));
            // Metadata has no column. A row with a uid takes its baseline record's metadata, and a
            // new row keeps default-constructed metadata.
            if (start.has_uid) c.metadata = by_uid.at(std::string_view(start.uid))->metadata;
            return c;
        });
}

std::vector<DetectedTool> read_tools(XlsxWorkbook& workbook, const RoundTripDocument& baseline,
                                     const LongTexts& texts, SheetOutcome& outcome) {
    return read_flat<DetectedTool>(
        workbook, SHEET_TOOLS, TOOL_HEADERS, "tool", baseline.tools, outcome,
        [&](const DataRow& row, const HeaderMap& h, const RowStart& start) {
            auto text = [&](std::string_view column) {
                return resolved_text(row, h.slot(column), texts, "tool", start.ref, column);
            };
            auto list = [&](std::string_view column) {
                // A list column is resolved as text first, so a long JSON list can come from
                // texts, and is then parsed as a string array.
                return json_string_list(row, h.slot(column), text(column));
            };
            DetectedTool t;
            ToolDefinition& d = t.definition;
            d.id = text("id");
            d.name = text("name");
            d.kind = text("kind");
            d.vendor = text("vendor");
            d.website = text("website");
            d.executable_names = list("executable_names_json");
            d.command_names = list("command_names_json");
            d.uninstall_patterns = list("uninstall_patterns_json");
            d.path_hints = list("path_hints_json");
            d.data_hints = list("data_hints_json");
            d.adapter = text("adapter");
            d.launch_args = list("launch_args_json");
            d.supports_local_history = cell_boolean(row, h.slot("supports_local_history"));
            d.notes = text("notes");
            t.installed = cell_boolean(row, h.slot("installed"));
            t.executable_path = text("executable_path");
            t.version = text("version");
            t.install_location = text("install_location");
            t.detection_method = text("detection_method");
            t.status = text("status");
            t.confidence = cell_integer(row, h.slot("confidence"));
            t.selected = cell_boolean(row, h.slot("selected"));
            t.record_uid = start.uid;
            return t;
        });
}

std::vector<TransferRecord> read_transfers(XlsxWorkbook& workbook,
                                           const RoundTripDocument& baseline,
                                           const LongTexts& texts, SheetOutcome& outcome) {
    return read_flat<TransferRecord>(
        workbook, SHEET_TRANSFERS, TRANSFER_HEADERS, "transfer", baseline.transfers, outcome,
        [&](const DataRow& row, const HeaderMap& h, const RowStart& start) {
            auto text = [&](std::string_view column) {
                return resolved_text(row, h.slot(column), texts, "transfer", start.ref, column);
            };
            TransferRecord r;
            r.id = text("id");
            r.created_at = text("created_at");
            r.source_tool = text("source_tool");
            r.target_tool = text("target_tool");
            r.conversation_count = cell_integer(row, h.slot("conversation_count"));
            r.output_path = text("output_path");
            r.workspace_path = text("workspace_path");
            r.status = text("status");
            r.notes = text("notes");
            r.record_uid = start.uid;
            return r;
        });
}

namespace {

// Where a baseline message sat: its conversation's uid and id, its position p in that
// conversation's messages (the sort key if the message is kept), and the message itself, whose
// metadata an edited row inherits.
struct BaselineOwner {
    std::string conversation_uid;
    std::string conversation_id;
    std::size_t position;
    // Points into the baseline document, which read_messages keeps alive for the whole call.
    const ChatMessage* message;
};

// Which conversation a message row belongs to.
class OwnerRule {
  public:
    OwnerRule(const std::vector<Conversation>& conversations,
              const SheetOutcome& conversation_rows) {
        for (std::size_t i = 0; i < conversations.size(); ++i) {
            // Maps each final conversation's uid to its index in conversations.
            by_uid_.emplace(conversations[i].record_uid, i);
            // by_ref_ starts with the same uid keys, so a message row may name its conversation
            // either by uid or by reference.
            by_ref_.emplace(conversations[i].record_uid, i);
            // Ids need not be unique, so each id maps to every index that carries it; owner
            // rejects an id shared by several conversations.
            by_id_[conversations[i].id].push_back(i);
        }
        // Adds each conversation-sheet reference whose uid survived. Refs of deleted conversations
        // are dropped because their uids are not in by_uid_. emplace keeps an existing key, so a
        // ref equal to a uid keeps that uid's index.
        for (const auto& [ref, uid] : conversation_rows.refs) {
            const auto found = by_uid_.find(uid);
            if (found != by_uid_.end()) by_ref_.emplace(ref, found->second);
        }
        // The rule keeps only a pointer, so conversations must outlive it and must not be resized
        // while it is in use.
        conversations_ = &conversations;
    }

    // True only for conversations still in the final list, false for deleted ones.
    bool alive(const std::string& uid) const { return by_uid_.count(uid) != 0; }

    // V: the conversation_uid text, I: the resolved conversation_id.
    std::size_t owner(const DataRow& row, std::size_t id_slot, const std::string& v,
                      const std::string& i, const BaselineOwner* baseline) const {
        // fail always throws; its return type only lets the branches below read as returns.
        const auto fail = [&](F fault) -> std::size_t {
            throw RoundTripWorkbookError(fault, row.sheet(), row.coordinate(id_slot));
        };
        const bool v_blank = text::is_blank(v);
        std::optional<std::size_t> t;
        // t is the conversation that v names, by uid or by reference. It stays empty when v is
        // blank or unknown.
        if (!v_blank) {
            const auto found = by_ref_.find(v);
            if (found != by_ref_.end()) t = found->second;
        }
        // Resolves by id alone. A blank or unknown id gives unknown_conversation, and an id held
        // by two or more conversations gives ambiguous_conversation.
        const auto with_id = [&]() -> std::size_t {
            if (text::is_blank(i)) return fail(F::unknown_conversation);
            const auto found = by_id_.find(i);
            if (found == by_id_.end()) return fail(F::unknown_conversation);
            if (found->second.size() > 1) return fail(F::ambiguous_conversation);
            return found->second.front();
        };
        const auto id_of = [&](std::size_t index) -> const std::string& {
            return (*conversations_)[index].id;
        };
        // A new message: a blank uid cell falls back to the id; otherwise the uid cell decides,
        // and a non-blank id must agree with it.
        if (baseline == nullptr) {
            if (v_blank) return with_id();
            if (!t) return fail(F::unknown_conversation);
            if (!text::is_blank(i) && i != id_of(*t)) return fail(F::message_owner_conflict);
            return *t;
        }
        const std::string& u = baseline->conversation_uid;
        const std::string& j = baseline->conversation_id;
        // The uid cell was changed to another conversation, so it decides, and the id cell is
        // checked only if it was edited too. Example: baseline owner (U1, "c1") and a row with U2
        // and id still "c1" moves to U2; id "c3" for a U2 whose id is "c2" gives
        // message_owner_conflict.
        if (!v_blank && v != u) {
            if (!t) return fail(F::unknown_conversation);
            if (i != j && !text::is_blank(i) && i != id_of(*t))
                return fail(F::message_owner_conflict);
            return *t;
        }
        // The id cell was edited while the uid cell is blank or unchanged, so the id decides.
        // Example: uid U1 kept with id changed to "c2" moves the message to the conversation with
        // id "c2", or fails if that id is missing or shared.
        if (i != j) {
            if (t && id_of(*t) == i) return *t;
            return with_id();
        }
        // Neither selector changed and the uid cell is blank: the unchanged id resolves it, and it
        // is still ambiguous if that id repeats.
        if (v_blank) return with_id();
        // Both selectors unchanged: the baseline conversation itself, which must still be in the
        // final list.
        const auto found = by_uid_.find(u);
        if (found == by_uid_.end()) return fail(F::unknown_conversation);
        return found->second;
    }

  private:
    const std::vector<Conversation>* conversations_ = nullptr;
    std::unordered_map<std::string, std::size_t> by_uid_;
    std::unordered_map<std::string, std::size_t> by_ref_;
    // Id to every index with that id, in conversation order.
    std::unordered_map<std::string, std::vector<std::size_t>> by_id_;
};

}  // namespace

void read_messages(XlsxWorkbook& workbook, std::vector<Conversation>& conversations,
                   const RoundTripDocument& baseline, const LongTexts& texts,
                   const SheetOutcome& conversation_outcome, SheetOutcome& outcome,
                   const WorkbookProgress& progress) {
    // Message uid, viewed in message_uids, to the place that message held in the baseline.
    std::unordered_map<std::string_view, BaselineOwner> owners;
    UidSet baseline_uids;
    std::size_t total_baseline = 0;
    // Total baseline message count. It sizes message_uids and is the offset in the tie
    // total_baseline + position that kept messages get.
    for (const Conversation& c : baseline.conversations) total_baseline += c.messages.size();
    // A message keeps its uid in compact form: the texts the views below
    // point into live here, reserved whole so that they never move.
    std::vector<std::string> message_uids;
    message_uids.reserve(total_baseline);
    for (const Conversation& c : baseline.conversations) {
        for (std::size_t p = 0; p < c.messages.size(); ++p) {
            // str() gives the uid as text; it is stored here so that uid can view it.
            const std::string_view uid = message_uids.emplace_back(c.messages[p].record_uid.str());
            owners.emplace(uid, BaselineOwner{c.record_uid, c.id, p, &c.messages[p]});
            baseline_uids.insert(uid);
        }
    }
    // Built from the overlaid conversations and their sheet's outcome, so a message may name a new
    // conversation by its reference.
    const OwnerRule rule(conversations, conversation_outcome);
    std::unordered_map<std::string, std::size_t> index_of;
    for (std::size_t i = 0; i < conversations.size(); ++i)
        index_of.emplace(conversations[i].record_uid, i);
    // One entry list per final conversation, indexed like conversations.
    std::vector<std::vector<Entry<ChatMessage>>> lists(conversations.size());

    RecordRows seen;
    std::optional<RecordSlots> slots;
    const HeaderMap* h = nullptr;
    std::size_t s = 0;
    // Placeholders until the first row sets them from the sheet's dimension.
    std::size_t total = 1;
    std::size_t step = 1;
    read_data_rows(
        workbook, SHEET_MESSAGES, MESSAGE_HEADERS,
        [&](const HeaderMap& headers) {
            slots.emplace(headers);
            h = &headers;
        },
        [&](const DataRow& row) {
            if (s == 0) {
                // The dimension tells the last row before the first row
                // arrives.
                const std::uint32_t last = row.last_row_hint();
                // The header row is not a data row, hence last - 1. For example, last 401 gives
                // total 400 and step 10, which is about 40 reports; a hint of 0 or 1 gives 1.
                total = last > 1 ? last - 1 : 1;
                step = std::max<std::size_t>(1, total / 40);
            }
            // Reported before s is incremented, so the first report is 0.0. The min keeps the
            // fraction at 1.0 when the hint undercounts.
            if (progress && s % step == 0) {
                progress(std::min(1.0, static_cast<double>(s) / static_cast<double>(total)),
                         "Mesaj düzenlemeleri işleniyor…");
            }
            ++s;
            const auto start = start_row(row, *slots, "message", baseline_uids, seen, outcome);
            if (!start) return;
            // Owner errors point at this column's cell.
            const std::size_t id_slot = h->slot("conversation_id");
            auto text = [&](std::string_view column) {
                return resolved_text(row, h->slot(column), texts, "message", start->ref, column);
            };
            // conversation_id may be long text and is resolved, while conversation_uid is read as
            // plain cell text.
            const std::string conversation_id = text("conversation_id");
            const std::string conversation_uid =
                cell_string(row.value(h->slot("conversation_uid")));
            const BaselineOwner* baseline_owner = nullptr;
            if (start->has_uid) {
                // baseline_uids, against which start_row checked this uid, holds exactly the keys
                // of owners.
                baseline_owner = &owners.at(std::string_view(start->uid));
                // The message dies with its deleted conversation unless the
                // row moves it elsewhere.
                if (!rule.alive(baseline_owner->conversation_uid) &&
                    (text::is_blank(conversation_uid) ||
                     conversation_uid == baseline_owner->conversation_uid) &&
                    conversation_id == baseline_owner->conversation_id) {
                    outcome.deleted.insert(start->uid);
                    return;
                }
            }
            const std::size_t owner =
                rule.owner(row, id_slot, conversation_uid, conversation_id, baseline_owner);
            ChatMessage m;
            m.record_uid = start->uid;
            m.id = text("id");
            // The sheet's index is replaced when the list is renumbered at the end.
            m.index = cell_integer(row, h->slot("index"));
            m.role = text("role");
            m.content = text("content");
            m.timestamp = text("timestamp");
            m.model = text("model");
            m.tool_name = text("tool_name");
            // Edited baseline messages keep their metadata; new ones start without any.
            if (baseline_owner != nullptr) m.metadata = baseline_owner->message->metadata;
            const std::int64_t order = cell_integer(row, slots->order);
            // Order is compared only among messages of the same owner, so each conversation sorts
            // its own list.
            lists[owner].push_back(Entry<ChatMessage>{order, s, std::move(m)});
        });

    // Keeps baseline messages that no row named, under their conversation if it survived.
    for (const Conversation& c : baseline.conversations) {
        const auto alive = index_of.find(c.record_uid);
        for (std::size_t p = 0; p < c.messages.size(); ++p) {
            const ChatMessage& m = c.messages[p];
            // Skips messages a row already described, moved or deleted, including those dropped
            // with their deleted conversation inside the row callback.
            if (seen.uids_seen.count(m.record_uid) != 0 ||
                outcome.deleted.count(m.record_uid) != 0) {
                continue;
            }
            if (alive == index_of.end()) {
                // Gone with its conversation: counted as deleted, so that
                // its metadata rows are skipped like those of the others.
                outcome.deleted.insert(m.record_uid);
                continue;
            }
            // Gives the message's baseline position within its conversation.
            const auto& owner = owners.at(std::string_view(m.record_uid.str()));
            // A kept message sorts by its baseline position, with tie total_baseline + position.
            lists[alive->second].push_back(Entry<ChatMessage>{
                static_cast<std::int64_t>(owner.position), total_baseline + owner.position, m});
        }
    }
    for (std::size_t i = 0; i < conversations.size(); ++i) {
        auto& list = lists[i];
        sort_entries(list);
        auto& messages = conversations[i].messages;
        // Clears whatever messages the conversation held before refilling from the sorted list, so
        // a conversation with no entries ends up with no messages.
        messages.clear();
        messages.reserve(list.size());
        for (Entry<ChatMessage>& e : list) {
            // Indices follow the final order: a deleted or added row must
            // not leave a gap or a repeat behind.
            e.record.index = static_cast<std::int64_t>(messages.size());
            messages.push_back(std::move(e.record));
        }
    }
}

}  // namespace qv::roundtrip::stages
