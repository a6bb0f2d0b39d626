#pragma once

#include "core/json/value.h"

namespace qv::roundtrip {

// What an archive keeps of the last applied import besides its records:
// the document's extensions and whether its text was masked or is
// otherwise incomplete. The next document built from the archive carries
// them, so an export never claims "redacted: false" for text that was
// masked before.
struct CarriedState {
    json::Object extensions;
    bool redacted = false;
    bool lossy = false;
};

}  // namespace qv::roundtrip
