#pragma once

#include <optional>
#include <string_view>

#include "core/models/roundtrip_document.h"

namespace qv::roundtrip {

// The usual case of a strict read, taken first: a text that parses, passes
// the structure budget and whose every record gives back exactly its value
// is read straight into the records, without the value tree and without
// writing each record back to compare. Nullopt whenever anything is out of
// the ordinary (an escape in a key, a repeated or unknown member, a kind a
// record would change, a limit passed, text simdjson refuses): the full
// reading then decides, and says what is wrong and where. So this never
// accepts what the full reading refuses, nor reads anything differently.
//
// `readable` is how many bytes can be read from text.data() onwards; it must
// leave simdjson's padding after the text. Without `structure_limits` the
// structure budget is not checked, for a reading that does not check it
// either (a workbook's baseline, proven ours by its digest).
std::optional<RoundTripDocument> read_document_directly(std::string_view text,
                                                        std::size_t readable,
                                                        bool structure_limits = true);

}  // namespace qv::roundtrip
