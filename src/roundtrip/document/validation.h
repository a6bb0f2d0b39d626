#pragma once

#include <vector>

#include "core/models/roundtrip_document.h"
#include "roundtrip/document/issue.h"

namespace qv::roundtrip {

// Every problem of the document as issues, at most MAX_ISSUES, errors first;
// raises nothing for them. The structure budget runs first, and when it
// fails its issue is the only one. Then the document's own fields, each
// conversation with its messages, each tool and each transfer, in their
// order; the run stops once MAX_ISSUES errors are found.
//
// The records hold typed fields, so the checks that ask whether a value is
// text, a boolean, a list or a record of the right type cannot fail here;
// their codes are those a reader reports for a file that held such a value
// (JSON_MODEL_INVALID and its kin).
std::vector<RoundTripIssue> validate_document(const RoundTripDocument& document);

}  // namespace qv::roundtrip
