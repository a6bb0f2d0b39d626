#pragma once

#include "core/models/roundtrip_document.h"

namespace qv::test {

// Two conversations (three and two messages), two tools and one transfer,
// with the texts that have broken workbooks before: control characters, CR
// LF, the escape sentinel U+E000, a literal "_x0041_", U+FFFE, Turkish
// letters, an emoji, a formula-looking title, metadata with nested objects
// and keys holding "/" and "~", and a whole number beyond 15 digits.
RoundTripDocument sample_document();

}  // namespace qv::test
