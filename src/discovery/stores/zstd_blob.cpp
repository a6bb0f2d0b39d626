#include "discovery/stores/zstd_blob.h"

#include <zstd.h>

#include <memory>

namespace qv::discovery::stores {

std::optional<std::string> inflate_zstd(std::string_view compressed, std::size_t limit) {
    const std::unique_ptr<ZSTD_DCtx, decltype(&ZSTD_freeDCtx)> context(ZSTD_createDCtx(),
                                                                       &ZSTD_freeDCtx);
    if (!context) return std::nullopt;
    // The output grows as it is produced, never past the limit, whatever
    // size the frame header claims.
    std::string out;
    std::string chunk(ZSTD_DStreamOutSize(), '\0');
    ZSTD_inBuffer in{compressed.data(), compressed.size(), 0};
    std::size_t last = 0;
    while (true) {
        ZSTD_outBuffer buffer{chunk.data(), chunk.size(), 0};
        last = ZSTD_decompressStream(context.get(), &buffer, &in);
        if (ZSTD_isError(last)) return std::nullopt;
        if (buffer.pos > limit - out.size()) return std::nullopt;
        out.append(chunk.data(), buffer.pos);
        // Done when the input is used up and the context holds no more
        // output (it filled less than the whole buffer).
        if (in.pos == in.size && buffer.pos < buffer.size) break;
    }
    // A frame cut short is damaged.
    if (last != 0 || compressed.empty()) return std::nullopt;
    return out;
}

}  // namespace qv::discovery::stores
