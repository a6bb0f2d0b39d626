#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/models/conversation.h"
#include "core/models/roundtrip_document.h"
#include "roundtrip/document/diff.h"
#include "roundtrip/document/issue.h"

// Turning an imported document into the archive's next state. Every mode is
// copy-on-write: neither input changes, and the result is a fresh document
// that has passed validation.
namespace qv::roundtrip {

// An imported (or staged) document with what the review shows of it.
struct RoundTripImportResult {
    RoundTripDocument document;
    std::vector<RoundTripIssue> issues;  // its validation, errors first
    RoundTripDiff diff;                  // from the current archive to it
    std::string source_kind;             // "package", "workbook", "json" or "staged"
    bool redacted = false;
    bool lossy = false;
};

// The review of an import: an independent copy of it, its issues (errors do
// not raise here: the modes refuse them later) and its difference from the
// current document.
RoundTripImportResult build_import_review(const RoundTripDocument& current,
                                          const RoundTripDocument& imported);

// "replace", "merge" or "copy" (exactly); any other name throws ValueError
// "Unknown import mode: 'name'". The modes throw RoundTripValidationError
// with the issues of the first staging that finds an error: the current
// document, the imported one, then the result.
RoundTripDocument apply_import_mode(const RoundTripDocument& current,
                                    const RoundTripDocument& imported, std::string_view mode);

// The import as it stands, validated.
RoundTripDocument replace_snapshot(const RoundTripDocument& current,
                                   const RoundTripDocument& imported);
// The import wins on every record it holds; records it lacks are kept. A
// conversation in both keeps, after the imported messages, its current
// messages the import holds nowhere; messages the import moved elsewhere
// leave the conversations they came from. The current document's identity
// stays; redacted only when both are, lossy when either is.
RoundTripDocument merge_snapshot(const RoundTripDocument& current,
                                 const RoundTripDocument& imported);
// The import appended beside the current records with fresh record uids, and
// every reference to an old uid in metadata and extensions (a whole text or
// an object key) turned to the new one.
RoundTripDocument add_as_copy(const RoundTripDocument& current, const RoundTripDocument& imported);

// Sets each conversation's `selected` flag to whether its record_uid is in
// `selected_uids` (any set of texts with contains()).
template <class UidSet>
void synchronize_selected_flags(std::vector<Conversation>& conversations,
                                const UidSet& selected_uids) {
    for (Conversation& c : conversations) c.selected = selected_uids.contains(c.record_uid);
}

}  // namespace qv::roundtrip
