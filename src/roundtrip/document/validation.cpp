/*
 * Checks a document's content rules after its structure limits and turns each broken rule into an
 * issue with a dotted location such as conversations[2].messages[0].role. If a structure limit is
 * passed, validate_document returns only that issue. Otherwise one Validator checks the document
 * fields, then the conversations, tools and transfers in order, and stops once the collector holds
 * MAX_ISSUES errors. One set of record uids is shared across the whole run, so a uid may appear
 * only once in the document. Each kind of external id has its own set.
 */
#include "roundtrip/document/validation.h"

#include <algorithm>
#include <array>
#include <string>
#include <string_view>
#include <unordered_set>

#include "core/errors.h"
#include "core/json/compat.h"
#include "core/text/unicode.h"
#include "roundtrip/document/limits.h"
#include "roundtrip/document/structure_budget.h"
#include "roundtrip/document/timestamp.h"

namespace qv::roundtrip {

namespace {

using C = RoundTripCode;

// Roles and, below, tool kinds are matched exactly, letter case included.
constexpr std::array<std::string_view, 5> MESSAGE_ROLES = {"user", "assistant", "system", "tool",
                                                           "unknown"};
constexpr std::array<std::string_view, 9> TOOL_KINDS = {
    "cli", "ide", "agent", "cloud", "model", "manual", "platform", "terminal", "extension"};
// Compared with the case-folded status.
constexpr std::array<std::string_view, 10> TOOL_STATUSES = {
    "yüklü",
    "bulunamadı",
    "eklenti yüklü",
    "yüklü veya daha önce kullanılmış",
    "bulut/model \u2014 yerel kurulum gerektirmez",
    "manuel",
    "installed",
    "not found",
    "ready",
    "unavailable"};
// Compared, like tool statuses, with the case-folded status.
constexpr std::array<std::string_view, 13> TRANSFER_STATUSES = {
    "hazır",    "aktarıldı", "hata",   "iptal", "bekliyor", "ready",    "pending",
    "complete", "completed", "failed", "error", "canceled", "cancelled"};

template <std::size_t N>
bool among(const std::array<std::string_view, N>& set, std::string_view value) {
    // A linear scan; the lists hold at most 13 entries.
    return std::find(set.begin(), set.end(), value) != set.end();
}

class Validator {
  public:
    explicit Validator(IssueCollector& issues) : issues_(issues) {}

    void document(const RoundTripDocument& d) {
        if (d.schema != DOCUMENT_SCHEMA) add(C::UNSUPPORTED_DOCUMENT_SCHEMA, "schema");
        if (text::is_blank(d.document_id)) add(C::MISSING_DOCUMENT_ID, "document_id");
        timestamp(d.generated_at, true, "generated_at");
        // Redaction implies loss: redacted without lossy is an issue, and any lossy document also
        // gets LOSSY_DOCUMENT.
        if (d.redacted && !d.lossy) add(C::INCONSISTENT_REDACTION_FLAGS, "lossy");
        if (d.lossy) add(C::LOSSY_DOCUMENT, "lossy");
        json_object(d.extensions, C::EXTENSIONS_NOT_JSON, "extensions");

        // Checked before each record, so no further records are examined once MAX_ISSUES errors
        // are held.
        for (std::size_t i = 0; i < d.conversations.size() && !issues_.full(); ++i)
            conversation(d.conversations[i], i);
        for (std::size_t i = 0; i < d.tools.size() && !issues_.full(); ++i) tool(d.tools[i], i);
        for (std::size_t i = 0; i < d.transfers.size() && !issues_.full(); ++i)
            transfer(d.transfers[i], i);
    }

  private:
    void conversation(const Conversation& c, std::size_t i) {
        // Location strings are built only inside these lambdas, when an issue is actually added.
        const auto at = [i](std::string_view field) {
            return "conversations[" + std::to_string(i) + "]." + std::string(field);
        };
        uid(c.record_uid, [&] { return at("record_uid"); });
        external_id(conversation_ids_, c.id, C::MISSING_CONVERSATION_ID,
                    C::DUPLICATE_CONVERSATION_ID, [&] { return at("id"); });
        required(c.title, C::INVALID_CONVERSATION_FIELD, [&] { return at("title"); });
        required(c.source_tool_id, C::INVALID_CONVERSATION_FIELD,
                 [&] { return at("source_tool_id"); });
        required(c.source_tool_name, C::INVALID_CONVERSATION_FIELD,
                 [&] { return at("source_tool_name"); });
        timestamp(c.started_at, false, [&] { return at("started_at"); });
        timestamp(c.updated_at, false, [&] { return at("updated_at"); });
        json_object(c.metadata, C::METADATA_NOT_JSON, [&] { return at("metadata"); });

        // Example: indices 0, 1, 3 or indices 1, 0 give one NONCONTIGUOUS_MESSAGE_ORDER issue for
        // the whole list, not one per message.
        bool contiguous = true;
        for (std::size_t j = 0; j < c.messages.size(); ++j) {
            // Stops in the middle of a conversation once full; the ordering issue below is then
            // skipped as well.
            if (issues_.full()) return;
            const ChatMessage& m = c.messages[j];
            const auto mat = [&](std::string_view field) {
                return at("messages[" + std::to_string(j) + "]." + std::string(field));
            };
            uid(m.record_uid, [&] { return mat("record_uid"); });
            // Message ids may be empty, but a non-empty id must be unique across all
            // conversations, since message_ids_ lives for the whole run.
            if (!m.id.empty() && !message_ids_.insert(m.id).second)
                add(C::DUPLICATE_MESSAGE_ID, mat("id"));
            if (m.index < 0) {
                add(C::INVALID_MESSAGE_INDEX, mat("index"));
                // Not a valid index, so the list's indices skip a place.
                contiguous = false;
            } else if (static_cast<std::uint64_t>(m.index) != j) {
                contiguous = false;
            }
            if (!among(MESSAGE_ROLES, m.role)) add(C::INVALID_MESSAGE_ROLE, mat("role"));
            timestamp(m.timestamp, false, [&] { return mat("timestamp"); });
            json_object(m.metadata, C::METADATA_NOT_JSON, [&] { return mat("metadata"); });
        }
        if (!contiguous) add(C::NONCONTIGUOUS_MESSAGE_ORDER, at("messages"));
    }

    void tool(const DetectedTool& t, std::size_t i) {
        const auto at = [i](std::string_view field) {
            return "tools[" + std::to_string(i) + "]." + std::string(field);
        };
        const auto def = [&](std::string_view field) {
            return at("definition." + std::string(field));
        };
        const ToolDefinition& d = t.definition;
        uid(t.record_uid, [&] { return at("record_uid"); });
        external_id(tool_ids_, d.id, C::MISSING_TOOL_ID, C::DUPLICATE_TOOL_ID,
                    [&] { return def("id"); });
        // A blank d.id yields both MISSING_TOOL_ID and INVALID_TOOL_DEFINITION_FIELD at the same
        // location.
        required(d.id, C::INVALID_TOOL_DEFINITION_FIELD, [&] { return def("id"); });
        required(d.name, C::INVALID_TOOL_DEFINITION_FIELD, [&] { return def("name"); });
        required(d.kind, C::INVALID_TOOL_DEFINITION_FIELD, [&] { return def("kind"); });
        required(d.adapter, C::INVALID_TOOL_DEFINITION_FIELD, [&] { return def("adapter"); });
        // A blank kind also fails this check, so it yields two issues.
        if (!among(TOOL_KINDS, d.kind)) add(C::INVALID_TOOL_KIND, def("kind"));
        required(t.status, C::INVALID_TOOL_FIELD, [&] { return at("status"); });
        // Folding the case first lets any letter case of a listed status pass.
        if (!among(TOOL_STATUSES, text::casefold(t.status)))
            add(C::INVALID_TOOL_STATUS, at("status"));
        if (t.confidence < 0 || t.confidence > 100)
            add(C::INVALID_TOOL_CONFIDENCE, at("confidence"));
    }

    void transfer(const TransferRecord& t, std::size_t i) {
        const auto at = [i](std::string_view field) {
            return "transfers[" + std::to_string(i) + "]." + std::string(field);
        };
        uid(t.record_uid, [&] { return at("record_uid"); });
        external_id(transfer_ids_, t.id, C::MISSING_TRANSFER_ID, C::DUPLICATE_TRANSFER_ID,
                    [&] { return at("id"); });
        // The id is checked again here as a required field, so a blank id gives both
        // MISSING_TRANSFER_ID and INVALID_TRANSFER_FIELD. Likewise, a blank created_at gives
        // INVALID_TRANSFER_FIELD and INVALID_TIMESTAMP.
        for (const auto& [name, value] :
             {std::pair<std::string_view, const std::string*>{"id", &t.id},
              {"created_at", &t.created_at},
              {"source_tool", &t.source_tool},
              {"target_tool", &t.target_tool},
              {"output_path", &t.output_path},
              {"workspace_path", &t.workspace_path},
              {"status", &t.status}}) {
            required(*value, C::INVALID_TRANSFER_FIELD, [&, name = name] { return at(name); });
        }
        timestamp(t.created_at, true, [&] { return at("created_at"); });
        if (t.conversation_count < 0) add(C::INVALID_TRANSFER_COUNT, at("conversation_count"));
        if (!among(TRANSFER_STATUSES, text::casefold(t.status)))
            add(C::INVALID_TRANSFER_STATUS, at("status"));
    }

    void add(RoundTripCode code, std::string location) { issues_.add(code, std::move(location)); }

    template <class Where>
    void required(const std::string& value, RoundTripCode code, const Where& where) {
        if (text::is_blank(value)) add(code, where());
    }

    // A required timestamp that is blank fails the text rule, which is then
    // its one issue; an optional one may be empty.
    template <class Where>
    void timestamp(const std::string& value, bool is_required, const Where& where) {
        // Example: an optional "" passes, an optional "  " fails the format check, and a required
        // "" fails the blank check.
        if (value.empty() && !is_required) return;
        if ((is_required && text::is_blank(value)) || !is_iso8601_timestamp(value))
            add(C::INVALID_TIMESTAMP, where());
    }
    void timestamp(const std::string& value, bool is_required, const char* where) {
        timestamp(value, is_required, [where] { return std::string(where); });
    }

    template <class Where>
    void json_object(const json::Object& object, RoundTripCode code, const Where& where) {
        try {
            // A ValueError from the compatibility check becomes one issue with the given code;
            // other exceptions propagate to the caller.
            json::check_json_compatible(object);
        } catch (const ValueError&) {
            add(code, where());
        }
    }
    void json_object(const json::Object& object, RoundTripCode code, const char* where) {
        json_object(object, code, [where] { return std::string(where); });
    }

    template <class Where>
    void uid(const std::string& value, const Where& where) {
        // A blank uid is reported but never recorded, so several blank uids each give
        // INVALID_RECORD_UID rather than a duplicate.
        if (text::is_blank(value)) {
            add(C::INVALID_RECORD_UID, where());
        } else if (!uids_.insert(value).second) {
            add(C::DUPLICATE_RECORD_UID, where());
        }
    }

    template <class Where>
    void external_id(std::unordered_set<std::string_view>& seen, const std::string& value,
                     RoundTripCode missing, RoundTripCode repeated, const Where& where) {
        // Blank ids are never inserted, so they never count as duplicates.
        if (text::is_blank(value)) {
            add(missing, where());
        } else if (!seen.insert(value).second) {
            add(repeated, where());
        }
    }

    IssueCollector& issues_;
    // Views into the document, which outlives the run.
    std::unordered_set<std::string> uids_;  // owned: a message keeps its uid as 16 bytes
    // Each kind of id has its own set, so a tool and a transfer may share an id.
    std::unordered_set<std::string_view> conversation_ids_;
    std::unordered_set<std::string_view> message_ids_;
    std::unordered_set<std::string_view> tool_ids_;
    std::unordered_set<std::string_view> transfer_ids_;
};

}  // namespace

// Structure limits are checked first; when one is passed, the content rules are not checked and
// that single issue is the whole result.
std::vector<RoundTripIssue> validate_document(const RoundTripDocument& document) {
    if (auto limit = structure_budget_issue(document)) return {std::move(*limit)};
    IssueCollector issues;
    Validator(issues).document(document);
    return std::move(issues).result();
}

}  // namespace qv::roundtrip
