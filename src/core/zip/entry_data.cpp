#include "core/zip/entry_data.h"

#include <libdeflate.h>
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

// Data from this size on is compressed in blocks of BLOCK_BYTES, each a
// Deflate stream of its own joined into one (see continue_stream): a few
// bytes more than one stream, but the blocks can be compressed side by side.
constexpr std::size_t BLOCKWISE_FROM = std::size_t{4} << 20;
constexpr std::size_t BLOCK_BYTES = std::size_t{1} << 20;

std::uint32_t crc_of(std::string_view data) {
    return static_cast<std::uint32_t>(
        crc32_z(0, reinterpret_cast<const Bytef*>(data.data()), data.size()));
}

// libdeflate's compressor, kept per thread and level: setting one up costs
// more than compressing a small file. It compresses a whole buffer at once,
// about 1.7 times as fast as zlib at the same level on chat text, and its
// level 7 stores text a little smaller.
class Deflater {
  public:
    explicit Deflater(int level) : compressor_(libdeflate_alloc_compressor(level)) {
        if (compressor_ == nullptr) throw std::bad_alloc();
    }
    ~Deflater() { libdeflate_free_compressor(compressor_); }
    Deflater(const Deflater&) = delete;
    Deflater& operator=(const Deflater&) = delete;

    // Appends `data` as one complete raw Deflate stream to `out`.
    void run(std::string_view data, std::string& out) {
        const std::size_t start = out.size();
        out.resize(start + libdeflate_deflate_compress_bound(compressor_, data.size()));
        const std::size_t written = libdeflate_deflate_compress(
            compressor_, data.data(), data.size(), out.data() + start, out.size() - start);
        // The bound is one by definition.
        if (written == 0) throw std::runtime_error("Deflate output exceeded its bound");
        out.resize(start + written);
    }

  private:
    libdeflate_compressor* compressor_;
};

Deflater& deflater(int level) {
    thread_local std::array<std::unique_ptr<Deflater>, 10> by_level;
    auto& slot = by_level[static_cast<std::size_t>(level)];
    if (!slot) slot = std::make_unique<Deflater>(level);
    return *slot;
}

// Makes the complete raw Deflate stream `stream` one that another may
// follow, as zlib's Z_SYNC_FLUSH ends a piece: the final mark of its last
// block is cleared, and an empty stored block brings it to a byte boundary.
// zlib's inflater, asked to stop at every block boundary, tells where the
// last block begins and how many bits of the last byte are spare.
void continue_stream(std::string& stream) {
    z_stream s{};
    if (inflateInit2(&s, -15) != Z_OK) throw std::bad_alloc();
    thread_local std::array<Bytef, std::size_t{64} << 10> sink;
    s.next_in = reinterpret_cast<Bytef*>(stream.data());
    s.avail_in = static_cast<uInt>(stream.size());
    std::uint64_t last_block_bit = 0;
    unsigned spare_bits = 0;
    int rc = Z_OK;
    while (rc == Z_OK) {
        s.next_out = sink.data();
        s.avail_out = static_cast<uInt>(sink.size());
        rc = inflate(&s, Z_BLOCK);
        // Stopped at a block boundary (128): after a block that others
        // follow, the next one starts here; after the last block (64), the
        // low bits count what is spare of the last byte.
        if (rc != Z_OK || (s.data_type & 128) == 0) continue;
        const auto unused = static_cast<unsigned>(s.data_type & 7);
        if ((s.data_type & 64) == 0)
            last_block_bit = std::uint64_t{s.total_in} * 8 - unused;
        else
            spare_bits = unused;
    }
    const bool whole = rc == Z_STREAM_END && s.avail_in == 0;
    inflateEnd(&s);
    if (!whole) throw std::runtime_error("Deflate wrote a stream its inflater does not end");
    stream[last_block_bit / 8] = static_cast<char>(
        static_cast<unsigned char>(stream[last_block_bit / 8]) & ~(1U << (last_block_bit % 8)));
    // The stored block's three header bits are zero, as are the spare bits
    // after the last block: where fewer than three are spare, one more zero
    // byte holds the rest. Then its length, zero, and that length inverted.
    if (spare_bits < 3) stream += '\0';
    stream.append("\x00\x00\xff\xff", 4);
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
            std::string& piece = pieces[i % options.window];
            piece.clear();
            deflater(level).run(block(i), piece);
            if (i + 1 < blocks) continue_stream(piece);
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
        deflater(level).run(data, entry.bytes);
    }
    // The output buffer was sized for the worst case; many archives keep
    // their entries in memory until they are written.
    if (entry.bytes.capacity() > entry.bytes.size() + entry.bytes.size() / 8 + 256)
        entry.bytes.shrink_to_fit();
    return entry;
}

}  // namespace qv::zip
