/*
 * Writes ZIP archives byte by byte for tests. build lays out each member's local header, its data
 * and an optional data descriptor. It then writes one central directory entry per member, each
 * pointing back at its local header, and finally the end record. The returned Layout records where
 * each part starts, so a test can later damage a chosen field with put16 or put32. All multi-byte
 * fields are little-endian. deflate_raw uses zlib to produce bare deflate data with no zlib or
 * gzip wrapper.
 */
#include "support/zip_bytes.h"

#include <zlib.h>

#include <stdexcept>

namespace qv::test::zip {

namespace {

// Low byte first, so 0x1234 is appended as 0x34 then 0x12.
void add16(std::string& out, std::uint16_t v) {
    out += static_cast<char>(v & 0xFF);
    out += static_cast<char>(v >> 8);
}

void add32(std::string& out, std::uint32_t v) {
    add16(out, static_cast<std::uint16_t>(v & 0xFFFF));
    add16(out, static_cast<std::uint16_t>(v >> 16));
}

}  // namespace

// Overwrites existing bytes in place. at + 1 (at + 3 for put32) must already lie inside bytes,
// since operator[] does no bounds check.
void put16(std::string& bytes, std::size_t at, std::uint16_t value) {
    bytes[at] = static_cast<char>(value & 0xFF);
    bytes[at + 1] = static_cast<char>(value >> 8);
}

void put32(std::string& bytes, std::size_t at, std::uint32_t value) {
    put16(bytes, at, static_cast<std::uint16_t>(value & 0xFFFF));
    put16(bytes, at + 2, static_cast<std::uint16_t>(value >> 16));
}

std::string deflate_raw(std::string_view data, int level) {
    z_stream zs{};
    // A negative window-bits value makes zlib emit raw deflate with no header or checksum, which
    // is the form ZIP members hold.
    if (deflateInit2(&zs, level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        throw std::runtime_error("deflateInit2");
    }
    // deflateBound gives room for the whole output, so a single Z_FINISH call must end the stream;
    // any other result throws.
    std::string out(deflateBound(&zs, static_cast<uLong>(data.size())), '\0');
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    zs.avail_in = static_cast<uInt>(data.size());
    zs.next_out = reinterpret_cast<Bytef*>(out.data());
    zs.avail_out = static_cast<uInt>(out.size());
    if (deflate(&zs, Z_FINISH) != Z_STREAM_END) throw std::runtime_error("deflate");
    // total_out is what was actually written; the rest of the bound is trimmed away.
    out.resize(zs.total_out);
    deflateEnd(&zs);
    return out;
}

Layout build(const std::vector<Member>& members, std::string_view comment) {
    Layout layout;
    std::string& out = layout.bytes;
    // The per-member values are kept because the central directory, written after all members,
    // must repeat them.
    struct Stored {
        std::uint32_t crc;
        std::uint32_t compressed;
        std::uint32_t size;
    };
    std::vector<Stored> stored;
    for (const Member& m : members) {
        const std::string body = m.deflate ? deflate_raw(m.data) : m.data;
        // The CRC and the uncompressed size come from the original data, and the compressed size
        // from the stored body. For a stored member the two sizes are equal.
        const auto crc = static_cast<std::uint32_t>(crc32(
            0, reinterpret_cast<const Bytef*>(m.data.data()), static_cast<uInt>(m.data.size())));
        stored.push_back({crc, static_cast<std::uint32_t>(body.size()),
                          static_cast<std::uint32_t>(m.data.size())});
        // Bit 3 (0x0008) marks a data descriptor. It is ORed in so any bits the caller set are
        // kept.
        const std::uint16_t flags = m.flags | (m.descriptor ? 0x0008 : 0);
        // The offset is taken before the signature, so it points at the local header's first byte.
        // The central entry's offset field repeats it.
        layout.local_offsets.push_back(out.size());
        add32(out, 0x04034b50);
        add16(out, m.version_needed);
        add16(out, flags);
        // Method 8 is deflate and 0 is stored.
        add16(out, m.deflate ? 8 : 0);
        add16(out, 0x6000);  // 12:00
        add16(out, 0x5821);  // 2024-01-01
        // With a descriptor, the local header carries zeros and the real CRC and sizes follow the
        // data.
        add32(out, m.descriptor ? 0 : stored.back().crc);
        add32(out, m.descriptor ? 0 : stored.back().compressed);
        add32(out, m.descriptor ? 0 : stored.back().size);
        add16(out, static_cast<std::uint16_t>(m.name.size()));
        add16(out, static_cast<std::uint16_t>(m.extra.size()));
        out += m.name;
        out += m.extra;
        out += body;
        if (m.descriptor) {
            // The descriptor is written with its optional signature, followed by the CRC and both
            // sizes.
            add32(out, 0x08074b50);
            add32(out, stored.back().crc);
            add32(out, stored.back().compressed);
            add32(out, stored.back().size);
        }
    }
    // The central directory begins right after the last member's data or descriptor.
    layout.central_directory = out.size();
    for (std::size_t i = 0; i < members.size(); ++i) {
        const Member& m = members[i];
        layout.central_offsets.push_back(out.size());
        add32(out, 0x02014b50);
        add16(out, m.version_made_by);
        add16(out, m.version_needed);
        add16(out, m.flags | (m.descriptor ? 0x0008 : 0));
        add16(out, m.deflate ? 8 : 0);
        add16(out, 0x6000);
        add16(out, 0x5821);
        add32(out, stored[i].crc);
        add32(out, stored[i].compressed);
        add32(out, stored[i].size);
        add16(out, static_cast<std::uint16_t>(m.name.size()));
        add16(out, static_cast<std::uint16_t>(m.extra.size()));
        add16(out, 0);  // comment
        add16(out, 0);  // disk
        add16(out, 0);  // internal attributes
        add32(out, m.external_attr);
        // Each entry points back at its own local header, cut to the 32-bit field.
        add32(out, static_cast<std::uint32_t>(layout.local_offsets[i]));
        out += m.name;
        out += m.extra;
    }
    // The difference between end_record and central_directory is the directory's size, written
    // below.
    layout.end_record = out.size();
    add32(out, 0x06054b50);
    // Both disk numbers are zero, so the entry count on this disk and the total count are the
    // same.
    add16(out, 0);
    add16(out, 0);
    add16(out, static_cast<std::uint16_t>(members.size()));
    add16(out, static_cast<std::uint16_t>(members.size()));
    add32(out, static_cast<std::uint32_t>(layout.end_record - layout.central_directory));
    add32(out, static_cast<std::uint32_t>(layout.central_directory));
    // The comment length and the comment bytes finish the archive. With no members and no comment,
    // the result is only the 22-byte end record.
    add16(out, static_cast<std::uint16_t>(comment.size()));
    out += comment;
    return layout;
}

}  // namespace qv::test::zip
