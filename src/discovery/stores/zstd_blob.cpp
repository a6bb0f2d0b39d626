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
    while (true) {
        ZSTD_outBuffer buffer{chunk.data(), chunk.size(), 0};
        const std::size_t left = ZSTD_decompressStream(context.get(), &buffer, &in);
        if (ZSTD_isError(left)) return std::nullopt;
        if (buffer.pos > limit - out.size()) return std::nullopt;
        out.append(chunk.data(), buffer.pos);
        if (left == 0) {
            // A frame ends here; another may follow it.
            if (in.pos == in.size) return out;
            continue;
        }
        // The frame wants more, but the input is used up and nothing more
        // came out of what was held back: it was cut short (or empty).
        if (in.pos == in.size && buffer.pos < buffer.size) return std::nullopt;
    }
}

}  // namespace qv::discovery::stores
