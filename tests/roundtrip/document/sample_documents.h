#pragma once

#include <string>

#include "core/models/roundtrip_document.h"

namespace qv::roundtrip::samples {

// A valid document with every kind of record: two conversations (two
// messages and one), a tool and a transfer, fixed identities and times.
RoundTripDocument valid_document();

// A uid of 32 hexadecimal digits made from a number, for fixed identities.
std::string uid(int n);

// A message with the given index and uid, a valid role and text.
ChatMessage message(std::int64_t index, const std::string& record_uid,
                    const std::string& content = "metin");

}  // namespace qv::roundtrip::samples
