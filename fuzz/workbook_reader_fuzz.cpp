// A returned workbook on any bytes: size check, preflight, baseline and
// overlay. The reader's one way to refuse is RoundTripWorkbookError; any
// other exception escapes and counts as a finding.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "roundtrip/workbook/workbook_error.h"
#include "roundtrip/workbook/workbook_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    try {
        (void)qv::roundtrip::read_workbook_bytes(bytes);
    } catch (const qv::roundtrip::RoundTripWorkbookError&) {
    }
    return 0;
}
