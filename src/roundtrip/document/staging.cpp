#include "roundtrip/document/staging.h"

#include <exception>

#include "roundtrip/document/errors.h"
#include "roundtrip/document/validation.h"

namespace qv::roundtrip {

RoundTripDocument validated_clone(const RoundTripDocument& document) {
    raise_for_errors(validate_document(document));
    RoundTripDocument copy;
    try {
        copy = RoundTripDocument::from_dict(document.to_dict());
    } catch (const std::exception&) {
        // Whatever the conversion refused (a value JSON cannot hold, a
        // nesting too deep), the document cannot be staged.
        throw RoundTripValidationError({RoundTripIssue(RoundTripCode::STAGING_FAILED, "document")});
    }
    raise_for_errors(validate_document(copy));
    return copy;
}

}  // namespace qv::roundtrip
