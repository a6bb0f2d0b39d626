// The raw ZIP reader on any bytes, under the strict policy of the program's
// own packages and the tolerant one of returned workbooks: open, then
// inflate every entry. The limits are the ones a returned workbook gets, so
// a small input may not make the reader produce more than they allow.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/zip/zip_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    qv::zip::Limits limits;
    limits.max_entries = 64;
    limits.max_entry_bytes = 64ull << 20;
    limits.max_total_bytes = 250ull << 20;
    limits.max_ratio = (data[0] & 2) != 0 ? 100 : 0;
    const qv::zip::Policy policy =
        (data[0] & 1) != 0 ? qv::zip::Policy::strict(limits) : qv::zip::Policy::tolerant(limits);
    const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
    auto archive = qv::zip::Archive::open(bytes, policy);
    if (!archive) return 0;
    for (const auto& entry : archive.value().entries()) {
        std::uint64_t produced = 0;
        auto inflated = archive.value().inflate(
            entry, [&](std::string_view piece) { produced += piece.size(); });
        // What comes out of an entry read to its end is what its record
        // declares; anything else must have been refused.
        if (inflated && produced != entry.uncompressed_size) std::abort();
    }
    if (archive.value().total_inflated() > limits.max_total_bytes) std::abort();
    return 0;
}
