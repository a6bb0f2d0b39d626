/*
 * Applies the Metadata sheet's rows to a document's metadata objects. Owners indexes the
 * document's extension, conversation and message objects by owner type and uid. A map from each
 * baseline leaf's generated ref to its pointer ties a row whose ref names a baseline leaf to that
 * leaf, so changing the pointer cell moves the value. Each row is validated, its uid translated
 * through the context's per-sheet outcomes, and then its value is set, or its pointer deleted, on
 * the owner found.
 */
#include <map>
#include <unordered_map>
#include <unordered_set>

#include "core/json/parse.h"
#include "core/text/unicode.h"
#include "roundtrip/workbook/cell_text.h"
#include "roundtrip/workbook/metadata_pointer.h"
#include "roundtrip/workbook/workbook_error.h"
#include "roundtrip/workbook/workbook_stages.h"

namespace qv::roundtrip::stages {

namespace {

using F = WorkbookFault;

// A ref is at most 256 code points of ASCII letters, digits, '.', '_', ':' and '-'; the generated
// "metadata-row-N" and "metadata-" plus hex forms both pass.
bool valid_ref(std::string_view ref) {
    if (text::code_point_length(ref) > 256) return false;
    return std::all_of(ref.begin(), ref.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
               c == '.' || c == '_' || c == ':' || c == '-';
    });
}

// The objects Metadata rows may change, by owner type and uid.
class Owners {
  public:
    // The keys of conversations_, tools_ and transfers_ are views into the document's records, and
    // the values point into it, so the document must outlive this object and its record vectors
    // must not be resized in the meantime.
    explicit Owners(RoundTripDocument& document) {
        document_ = &document.extensions;
        for (Conversation& c : document.conversations) {
            conversations_.emplace(c.record_uid, &c.metadata);
            for (ChatMessage& m : c.messages) messages_.emplace(m.record_uid.str(), &m.metadata);
        }
        for (const DetectedTool& t : document.tools) tools_.insert(t.record_uid);
        for (const TransferRecord& r : document.transfers) transfers_.insert(r.record_uid);
    }

    // Returns null for an unknown type or uid; the document owner answers only to uid "document".
    json::Object* find(std::string_view type, std::string_view uid) {
        if (type == "document") return uid == "document" ? document_ : nullptr;
        const auto in = [&](auto& map) -> json::Object* {
            const auto found = map.find(uid);
            return found == map.end() ? nullptr : found->second;
        };
        if (type == "conversation") return in(conversations_);
        if (type == "message") {
            // A message's metadata may be shared with other messages until
            // it is made its own, here, just before the change.
            const auto found = messages_.find(std::string(uid));
            return found == messages_.end() ? nullptr : &found->second->edit();
        }
        // Tools and transfer records have no metadata: their rows are
        // checked and their effect thrown away.
        const bool scratch = (type == "tool" && tools_.count(uid) != 0) ||
                             (type == "transfer" && transfers_.count(uid) != 0);
        if (!scratch) return nullptr;
        // Reset on every call, so each tool or transfer row starts from an empty object and
        // nothing accumulates across rows.
        scratch_ = json::Object();
        return &scratch_;
    }

  private:
    json::Object* document_ = nullptr;
    std::unordered_map<std::string_view, json::Object*> conversations_;
    std::unordered_map<std::string, MessageMetadata*> messages_;
    std::unordered_set<std::string_view> tools_;
    std::unordered_set<std::string_view> transfers_;
    json::Object scratch_;
};

// Keys each baseline leaf by owner type, uid and generated ref, mapping to the leaf's pointer;
// emplace keeps the first entry for a repeated key.
void add_baseline_pointers(std::unordered_map<std::string, std::string>& out, std::string_view type,
                           const std::string& uid, const json::Object& metadata) {
    if (metadata.empty()) return;
    for (const auto& [pointer, value] : flatten_metadata(metadata)) {
        (void)value;
        out.emplace(triple_key(type, uid, metadata_pointer_ref(type, uid, pointer)), pointer);
    }
}

}  // namespace

void apply_metadata(XlsxWorkbook& workbook, RoundTripDocument& document,
                    const RoundTripDocument& baseline, const LongTexts& texts,
                    const MetadataContext& context) {
    Owners owners(document);
    std::unordered_map<std::string, std::string> baseline_pointers;
    add_baseline_pointers(baseline_pointers, "document", "document", baseline.extensions);
    for (const Conversation& c : baseline.conversations) {
        add_baseline_pointers(baseline_pointers, "conversation", c.record_uid, c.metadata);
        for (const ChatMessage& m : c.messages) {
            add_baseline_pointers(baseline_pointers, "message", m.record_uid, m.metadata);
        }
    }
    // Document rows have no outcome entry, so their uid is never translated nor treated as
    // deleted.
    const std::map<std::string_view, const SheetOutcome*> outcomes = {
        {"conversation", &context.conversations},
        {"message", &context.messages},
        {"tool", &context.tools},
        {"transfer", &context.transfers},
    };

    std::unordered_set<std::string> refs_seen;
    std::unordered_set<std::string> pointers_seen;
    std::size_t s_type = 0, s_uid = 0, s_pointer = 0, s_action = 0, s_value = 0, s_ref = 0;
    read_data_rows(
        workbook, SHEET_METADATA, METADATA_HEADERS,
        [&](const HeaderMap& h) {
            s_type = h.slot("owner_type");
            s_uid = h.slot("owner_uid");
            s_pointer = h.slot("json_pointer");
            s_action = h.slot("action");
            s_value = h.slot("value_json");
            s_ref = h.slot("pointer_ref");
        },
        [&](const DataRow& row) {
            const auto fail = [&](F fault, std::size_t slot) {
                throw RoundTripWorkbookError(fault, SHEET_METADATA, row.coordinate(slot));
            };
            const std::string type = cell_string(row.value(s_type));
            const std::string uid = cell_string(row.value(s_uid));
            std::string ref = cell_string(row.value(s_ref));
            // A row without a ref gets one from its row number: row 7 becomes "metadata-row-7".
            if (text::is_blank(ref)) ref = "metadata-row-" + std::to_string(row.number());
            if (!valid_ref(ref)) fail(F::invalid_metadata_ref, s_ref);
            // Refs and pointers must each be unique per owner type and uid as written in the row,
            // before translation.
            if (!refs_seen.insert(triple_key(type, uid, ref)).second) {
                fail(F::duplicate_metadata_ref, s_ref);
            }
            // resolved_text is passed the LongText values and the field name "metadata_pointer:"
            // plus the ref; the value cell below uses "metadata_value:" in the same way.
            const std::string pointer =
                resolved_text(row, s_pointer, texts, type, uid, "metadata_pointer:" + ref);
            if (!pointers_seen.insert(triple_key(type, uid, pointer)).second) {
                fail(F::duplicate_metadata_pointer, s_pointer);
            }
            const bool deletes = cell_metadata_delete(row, s_action);

            // A uid found in the outcome refs of its type is replaced by the mapped value;
            // otherwise it is looked up as written.
            std::string translated = uid;
            if (const auto outcome = outcomes.find(type); outcome != outcomes.end()) {
                const auto mapped = outcome->second->refs.find(uid);
                if (mapped != outcome->second->refs.end()) translated = mapped->second;
            }
            json::Object* owner = owners.find(type, translated);
            if (owner == nullptr) {
                const auto outcome = outcomes.find(type);
                // A row whose owner the outcome lists as deleted is skipped without error; any
                // other missing owner is a fault at the uid cell.
                if (outcome != outcomes.end() && outcome->second->deleted.count(uid) != 0) return;
                fail(F::unknown_metadata_owner, s_uid);
            }
            // The baseline is searched by the row's own uid and ref, not the translated uid; when
            // a leaf is found, kept is the pointer it had there.
            const auto baseline_pointer = baseline_pointers.find(triple_key(type, uid, ref));
            const std::string* kept =
                baseline_pointer == baseline_pointers.end() ? nullptr : &baseline_pointer->second;
            const std::string value_text =
                deletes ? std::string()
                        : resolved_text(row, s_value, texts, type, uid, "metadata_value:" + ref);
            try {
                if (deletes) {
                    // Deleting a baseline leaf removes it at its baseline pointer, whatever the
                    // pointer cell now says.
                    delete_pointer(*owner, kept != nullptr ? *kept : pointer);
                    return;
                }
                auto value = json::parse(value_text, json::ParseMode::strict);
                if (!value) throw ValueError(value.error().message);
                // When a row renames a baseline leaf, for example a ref naming "/a" whose pointer
                // cell now reads "/b", "/a" is removed before "/b" is set.
                if (kept != nullptr && *kept != pointer) delete_pointer(*owner, *kept);
                set_pointer(*owner, pointer, std::move(value).value());
            } catch (const ValueError&) {
                fail(F::metadata_value_invalid, s_value);
            }
        });
}

}  // namespace qv::roundtrip::stages
