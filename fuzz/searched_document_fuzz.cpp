// A JSON document read in pieces for the message search, on any bytes:
// whatever it reads, the whole parse reads too, and the search finds the
// same messages in both.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/parse.h"
#include "core/json/write.h"
#include "discovery/extraction/messages.h"
#include "discovery/extraction/searched_document.h"

namespace {

std::string messages_text(const std::vector<qv::ChatMessage>& messages) {
    std::string out;
    for (const qv::ChatMessage& m : messages) {
        qv::json::Value d = m.to_dict();
        d.as_object().erase("record_uid");
        out += qv::json::write_canonical(d);
        out += '\n';
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    // The first byte picks the size of the pieces, so that small inputs
    // are read member by member as large documents are.
    const std::size_t piece_bytes = data[0] % 64;
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
    auto document = qv::discovery::detail::read_searched_document(text, piece_bytes);
    if (!document) return 0;
    auto whole = qv::json::parse(text);
    if (!whole) std::abort();
    if (messages_text(qv::discovery::extract_messages_from_json(*document)) !=
        messages_text(qv::discovery::extract_messages_from_json(whole.value()))) {
        std::abort();
    }
    return 0;
}
