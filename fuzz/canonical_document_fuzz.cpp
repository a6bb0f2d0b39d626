// The strict reader of the program's canonical JSON on any bytes. It may
// only refuse with its own coded errors; a document it accepts must write
// back canonically and read again to the same document.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "roundtrip/document/canonical_reader.h"
#include "roundtrip/document/canonical_writer.h"
#include "roundtrip/document/errors.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    qv::RoundTripDocument document;
    try {
        document = qv::roundtrip::read_canonical_json_text(bytes);
    } catch (const qv::roundtrip::RoundTripImportError&) {
        return 0;
    } catch (const qv::roundtrip::RoundTripValidationError&) {
        return 0;
    }
    std::string written;
    try {
        written = qv::roundtrip::canonical_json(document);
    } catch (const qv::ValueError&) {
        // A document the writer refuses (beyond its limits) was read: only
        // the structure limit may do that, and the reader enforces it.
        std::abort();
    }
    if (!(qv::roundtrip::read_canonical_json_text(written) == document)) std::abort();
    return 0;
}
