#pragma once

#include "core/models/roundtrip_document.h"

namespace qv::roundtrip {

// A validated, independent copy of the document, which every export and
// every import mode works on: the document is validated, copied through its
// dictionary form (which normalises what that form normalises) and the copy
// validated again. Throws RoundTripValidationError with the issues of the
// first validation that finds an error, or with the single issue
// INVALID_DOCUMENT_STRUCTURE ("Document could not be staged safely") when
// the copy cannot be made. Nothing in the copy is shared with the input.
RoundTripDocument validated_clone(const RoundTripDocument& document);

}  // namespace qv::roundtrip
