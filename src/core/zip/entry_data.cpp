#include "core/zip/entry_data.h"

#include <zlib.h>

#include <array>
#include <memory>
#include <new>
#include <stdexcept>
#include <vector>

#include "core/concurrency/ordered_work.h"
#include "core/errors.h"

namespace qv::zip {

namespace {

// Data from this size on is compressed in blocks of BLOCK_BYTES, each primed
// with the Deflate window before it: a few bytes more than one stream, but
// the blocks can be compressed side by side.
constexpr std::size_t BLOCKWISE_FROM = std::size_t{4} << 20;
constexpr std::size_t BLOCK_BYTES = std::size_t{1} << 20;
constexpr std::size_t WINDOW_BYTES = std::size_t{32} << 10;
constexpr std::size_t OUTPUT_STEP = std::size_t{64} << 10;

std::uint32_t crc_of(std::string_view data) {
    return static_cast<std::uint32_t>(
        crc32_z(0, reinterpret_cast<const Bytef*>(data.data()), data.size()));
}

// One raw-Deflate stream, kept per thread and level and reset between uses:
// setting one up costs more than compressing a small file.
class Deflater {
  public:
    explicit Deflater(int level) {
        if (deflateInit2(&stream_, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
            throw std::bad_alloc();
    }
    ~Deflater() { deflateEnd(&stream_); }
    Deflater(const Deflater&) = delete;
    Deflater& operator=(const Deflater&) = delete;

    // Appends the compressed `data` to `out`: primed with `dictionary` (the
    // data before it), ended with Z_FINISH (the last piece of a stream) or
    // Z_SYNC_FLUSH (a piece that others follow, ending on a byte boundary).
    // `data` is at most BLOCKWISE_FROM bytes.
    void run(std::string_view dictionary, std::string_view data, int flush, std::string& out) {
        deflateReset(&stream_);
        if (!dictionary.empty() &&
            deflateSetDictionary(&stream_, reinterpret_cast<const Bytef*>(dictionary.data()),
                                 static_cast<uInt>(dictionary.size())) != Z_OK)
            throw std::runtime_error("Deflate refused its dictionary");
        const std::size_t start = out.size();
        // Enough for the whole piece in one call; the loop only guards
        // against a bound that is not one.
        out.resize(start + deflateBound(&stream_, static_cast<uLong>(data.size())) + 64);
        stream_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
        stream_.avail_in = static_cast<uInt>(data.size());
        std::size_t written = start;
        for (;;) {
            stream_.next_out = reinterpret_cast<Bytef*>(out.data() + written);
            stream_.avail_out = static_cast<uInt>(out.size() - written);
            const int rc = deflate(&stream_, flush);
            written = out.size() - stream_.avail_out;
            if (rc == Z_STREAM_ERROR) throw std::runtime_error("Deflate failed");
            const bool finished = flush == Z_FINISH
                                      ? rc == Z_STREAM_END
                                      : stream_.avail_in == 0 && stream_.avail_out != 0;
            if (finished) break;
            if (stream_.avail_out == 0) out.resize(out.size() + OUTPUT_STEP);
        }
        out.resize(written);
    }

  private:
    z_stream stream_{};
};

Deflater& deflater(int level) {
    thread_local std::array<std::unique_ptr<Deflater>, 10> by_level;
    auto& slot = by_level[static_cast<std::size_t>(level)];
    if (!slot) slot = std::make_unique<Deflater>(level);
    return *slot;
}

void compress_blockwise(std::string_view data, int level, EntryData& entry) {
    const std::size_t blocks = (data.size() + BLOCK_BYTES - 1) / BLOCK_BYTES;
    const concurrency::OrderedWorkOptions options{.threads = 0, .window = 16};
    std::vector<std::string> pieces(options.window);
    std::vector<std::uint32_t> crcs(options.window);
    auto block = [&](std::size_t i) { return data.substr(i * BLOCK_BYTES, BLOCK_BYTES); };
    entry.crc32 = 0;
    concurrency::run_ordered(
        blocks,
        [&](std::size_t i) {
            const std::size_t start = i * BLOCK_BYTES;
            const std::size_t primed = std::min(start, WINDOW_BYTES);
            std::string& piece = pieces[i % options.window];
            piece.clear();
            deflater(level).run(data.substr(start - primed, primed), block(i),
                                i + 1 == blocks ? Z_FINISH : Z_SYNC_FLUSH, piece);
            crcs[i % options.window] = crc_of(block(i));
        },
        [&](std::size_t i) {
            entry.bytes += pieces[i % options.window];
            entry.crc32 = static_cast<std::uint32_t>(crc32_combine(
                entry.crc32, crcs[i % options.window], static_cast<z_off_t>(block(i).size())));
        },
        options);
}

}  // namespace

EntryData make_entry_data(std::string_view data, Method method, int level) {
    EntryData entry;
    entry.method = method;
    entry.size = data.size();
    if (method == Method::stored) {
        entry.crc32 = crc_of(data);
        entry.bytes.assign(data);
        return entry;
    }
    if (level < 0 || level > 9) throw ValueError("Deflate level must be between 0 and 9");
    if (data.size() >= BLOCKWISE_FROM) {
        compress_blockwise(data, level, entry);
    } else {
        entry.crc32 = crc_of(data);
        deflater(level).run({}, data, Z_FINISH, entry.bytes);
    }
    // The output buffer was sized for the worst case; many archives keep
    // their entries in memory until they are written.
    if (entry.bytes.capacity() > entry.bytes.size() + entry.bytes.size() / 8 + 256)
        entry.bytes.shrink_to_fit();
    return entry;
}

}  // namespace qv::zip
