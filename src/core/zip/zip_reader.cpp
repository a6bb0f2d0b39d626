/*
 * Parses a ZIP archive held in memory and inflates its entries under the caller's limits. `open`
 * finds the end record, walks the central directory and checks each record's name, extras, flags,
 * method and declared sizes, then checks every local header against its central record, and last
 * checks how the entries' spans cover the data area. The caller's `Checks` hooks run at fixed
 * points in that order. `inflate` streams one entry through a step that counts, limits and
 * checksums each piece before handing it to the sink, and `read` collects the pieces. An `Archive`
 * keeps only a view of the caller's bytes, and its `total_inflated_` grows across all reads.
 */
#include "core/zip/zip_reader.h"

#include <unicode/ucnv.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <tuple>

#include "core/text/unicode.h"

namespace qv::zip {

namespace {

// Record signatures and fixed record sizes of the classic format, read little-endian.
constexpr std::uint32_t END_SIGNATURE = 0x06054b50;
constexpr std::uint32_t CENTRAL_SIGNATURE = 0x02014b50;
constexpr std::uint32_t LOCAL_SIGNATURE = 0x04034b50;
constexpr std::size_t END_BYTES = 22;
constexpr std::size_t CENTRAL_BYTES = 46;
constexpr std::size_t LOCAL_BYTES = 30;
// The end record's comment length is 16 bits, so the record can begin at most this many bytes
// before the last possible position.
constexpr std::size_t MAX_COMMENT_BYTES = 65535;

constexpr std::uint16_t FLAG_ENCRYPTED = 0x0001;
// Bits 1 and 2, Deflate's compression option bits, are allowed only for deflated entries.
constexpr std::uint16_t FLAG_DEFLATE_OPTIONS = 0x0006;
constexpr std::uint16_t FLAG_DATA_DESCRIPTOR = 0x0008;
constexpr std::uint16_t FLAG_STRONG_ENCRYPTION = 0x0040;
constexpr std::uint16_t FLAG_UTF8 = 0x0800;
constexpr std::uint16_t FLAG_MASKED_DIRECTORY = 0x2000;
// Traditional, strong and masked-directory encryption bits taken together; any of them counts as
// an encrypted entry.
constexpr std::uint16_t ANY_ENCRYPTION =
    FLAG_ENCRYPTED | FLAG_STRONG_ENCRYPTION | FLAG_MASKED_DIRECTORY;

constexpr std::uint16_t METHOD_STORED = 0;
constexpr std::uint16_t METHOD_DEFLATE = 8;

// Extra-field block ids refused by `check_extra`: ZIP64 sizes, and the Info-ZIP Unicode path.
constexpr std::uint16_t EXTRA_ZIP64 = 0x0001;
constexpr std::uint16_t EXTRA_UNICODE_PATH = 0x7075;

// Little-endian read with no bounds check: the caller must already know that `at + 2` lies inside
// `b`. For example, bytes 0x50 0x4B give 0x4B50.
std::uint16_t u16(std::string_view b, std::size_t at) noexcept {
    const auto* p = reinterpret_cast<const unsigned char*>(b.data()) + at;
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

// Little-endian 32-bit read; the caller must know that `at + 4` lies inside `b`. The bytes 'P',
// 'K', 5, 6 give END_SIGNATURE.
std::uint32_t u32(std::string_view b, std::size_t at) noexcept {
    const auto* p = reinterpret_cast<const unsigned char*>(b.data()) + at;
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

// Builds a failure value. The default offset, the largest size_t, marks an unknown position, as in
// ZipFailure's own default.
ZipFailure fail(ZipFault fault, std::string member = {},
                std::size_t offset = static_cast<std::size_t>(-1)) {
    return ZipFailure{fault, std::move(member), offset};
}

// Names without the UTF-8 flag are code page 437, where every byte is a
// character; ASCII names, nearly all of them, need no converter.
bool decode_name(std::string_view raw, std::uint16_t flags, std::string& out) {
    // With the UTF-8 flag the bytes are kept as they are, but only if they are valid UTF-8.
    if ((flags & FLAG_UTF8) != 0) {
        if (!text::is_valid_utf8(raw)) return false;
        out.assign(raw);
        return true;
    }
    // Pure ASCII reads the same in code page 437, so it is copied without opening a converter.
    if (std::all_of(raw.begin(), raw.end(), [](char c) { return (c & 0x80) == 0; })) {
        out.assign(raw);
        return true;
    }
    // A converter is opened for each non-ASCII name and closed by the unique_ptr on every return
    // path.
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UConverter, decltype(&ucnv_close)> conv(ucnv_open("ibm-437", &status),
                                                            &ucnv_close);
    if (U_FAILURE(status)) return false;
    // The STOP callback turns a byte with no mapping into a failure instead of a substitute
    // character.
    ucnv_setToUCallBack(conv.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
    // Each input byte gives at most one UTF-16 unit, and the extra unit leaves room for a
    // terminator.
    std::u16string units(raw.size() + 1, u'\0');
    const int32_t length = ucnv_toUChars(conv.get(), reinterpret_cast<UChar*>(units.data()),
                                         static_cast<int32_t>(units.size()), raw.data(),
                                         static_cast<int32_t>(raw.size()), &status);
    if (U_FAILURE(status)) return false;
    // `out` may hold an earlier name (the local-header loop reuses its buffer), and `append_utf8`
    // appends to it, so it is cleared first.
    out.clear();
    for (int32_t i = 0; i < length; ++i) {
        // Code page 437 has no surrogates: every unit is one character.
        text::append_utf8(static_cast<char32_t>(units[static_cast<std::size_t>(i)]), out);
    }
    return true;
}

// Walks the extra field as a chain of blocks, each with a 2-byte id and a 2-byte size followed by
// the data. An empty field passes. For example, 9 bytes holding one block of size 5 give 9 - 0 - 4
// = 5, which is not less than 5, so `at` moves to 9 and the walk ends cleanly.
std::optional<ZipFault> check_extra(std::string_view extra) {
    std::vector<std::uint16_t> seen;
    std::size_t at = 0;
    while (at < extra.size()) {
        if (extra.size() - at < 4) return ZipFault::extra_field_truncated;
        const std::uint16_t id = u16(extra, at);
        const std::uint16_t size = u16(extra, at + 2);
        // Because the first check leaves at least 4 bytes, `extra.size() - at - 4` cannot wrap. A
        // repeated id, or a size that runs past the end, is malformed.
        if (std::find(seen.begin(), seen.end(), id) != seen.end() || extra.size() - at - 4 < size) {
            return ZipFault::extra_field_malformed;
        }
        if (id == EXTRA_ZIP64 || id == EXTRA_UNICODE_PATH) return ZipFault::extra_field_unsupported;
        seen.push_back(id);
        at += 4u + size;
    }
    return std::nullopt;
}

// Checks in a fixed order: encryption, then data descriptors, then any other bits. The allowed set
// is widened by whatever the policy already permits, so a permitted bit is never refused as
// unknown. For example, under the strict policy a deflated entry with flags 0x0802 passes, while
// 0x0808 fails earlier as `data_descriptor`.
std::optional<ZipFault> check_flags(std::uint16_t flags, std::uint16_t method,
                                    const Policy& policy) {
    if (policy.refuse_encrypted && (flags & ANY_ENCRYPTION) != 0) return ZipFault::encrypted;
    if (!policy.allow_data_descriptors && (flags & FLAG_DATA_DESCRIPTOR) != 0) {
        return ZipFault::data_descriptor;
    }
    if (policy.only_known_flags) {
        std::uint16_t allowed = FLAG_UTF8;
        if (method == METHOD_DEFLATE) allowed |= FLAG_DEFLATE_OPTIONS;
        if (policy.allow_data_descriptors) allowed |= FLAG_DATA_DESCRIPTOR;
        if (!policy.refuse_encrypted) allowed |= ANY_ENCRYPTION;
        if ((flags & ~allowed) != 0) return ZipFault::unsupported_flags;
    }
    return std::nullopt;
}

// Tells whether uncompressed / compressed goes above `max_ratio`. A ratio of 0, an empty entry, or
// an entry no larger than `ratio_free_bytes` never exceeds it. Zero compressed bytes with any
// larger output does exceed it.
bool ratio_exceeded(std::uint64_t uncompressed, std::uint64_t compressed,
                    const Limits& limits) noexcept {
    const std::uint32_t ratio = limits.max_ratio;
    if (ratio == 0 || uncompressed == 0 || uncompressed <= limits.ratio_free_bytes) return false;
    if (compressed == 0) return true;
    // Compare without overflow: compressed * ratio may not fit.
    return uncompressed / ratio > compressed ||
           (uncompressed / ratio == compressed && uncompressed % ratio != 0);
}

// The end record is the last signature, searching from the end, whose
// comment length makes the record end exactly where the bytes end.
std::optional<std::size_t> find_end_record(std::string_view bytes) {
    if (bytes.size() < END_BYTES) return std::nullopt;
    const std::size_t last = bytes.size() - END_BYTES;
    // The search window is from `last` back to at most MAX_COMMENT_BYTES earlier, or back to 0 for
    // short inputs.
    const std::size_t first = last > MAX_COMMENT_BYTES ? last - MAX_COMMENT_BYTES : 0;
    // Counts down from `last` to `first` inclusive. Testing `at-- > first` keeps the unsigned
    // index from wrapping below zero.
    for (std::size_t at = last + 1; at-- > first;) {
        // Checking the single byte 'P' first skips most positions without a 32-bit read.
        if (bytes[at] != 'P' || u32(bytes, at) != END_SIGNATURE) continue;
        // A signature-like sequence inside the comment matches only if its own comment length
        // reaches exactly to the end. For example, in a 100-byte archive with no comment the
        // record sits at 78, and 78 + 22 + 0 = 100.
        if (at + END_BYTES + u16(bytes, at + 20) == bytes.size()) return at;
    }
    return std::nullopt;
}

}  // namespace

// The final return covers values outside the enumerators, which the switch does not handle.
const char* describe(ZipFault fault) noexcept {
    switch (fault) {
        case ZipFault::end_record_missing:
            return "ZIP end record is missing or malformed";
        case ZipFault::multi_disk:
            return "multi-disk ZIP archives are unsupported";
        case ZipFault::too_many_entries:
            return "ZIP archive has too many entries";
        case ZipFault::central_directory_bounds:
            return "ZIP central-directory boundaries are invalid";
        case ZipFault::trailing_central_records:
            return "ZIP central directory has trailing records";
        case ZipFault::central_header_truncated:
            return "ZIP central header is truncated";
        case ZipFault::central_header_signature:
            return "ZIP central header signature is invalid";
        case ZipFault::central_fields_truncated:
            return "ZIP central header fields are truncated";
        case ZipFault::name_encoding:
            return "ZIP member name encoding is invalid";
        case ZipFault::name_too_long:
            return "ZIP member name is too long";
        case ZipFault::extra_field_truncated:
            return "ZIP extra field is truncated";
        case ZipFault::extra_field_malformed:
            return "ZIP extra field is malformed";
        case ZipFault::extra_field_unsupported:
            return "ZIP64 and alternate path metadata are unsupported";
        case ZipFault::encrypted:
            return "encrypted ZIP members are forbidden";
        case ZipFault::data_descriptor:
            return "ZIP data descriptors are not supported";
        case ZipFault::unsupported_flags:
            return "ZIP member flags are unsupported";
        case ZipFault::unsupported_method:
            return "ZIP compression method or version is unsupported";
        case ZipFault::zip64_member:
            return "ZIP64 members are unsupported";
        case ZipFault::entry_too_large:
            return "ZIP member exceeds the byte limit";
        case ZipFault::total_too_large:
            return "ZIP content exceeds the byte limit";
        case ZipFault::ratio_exceeded:
            return "ZIP member exceeds the compression-ratio limit";
        case ZipFault::local_header_outside:
            return "ZIP local header is outside the data area";
        case ZipFault::local_header_signature:
            return "ZIP local header signature is invalid";
        case ZipFault::local_fields_truncated:
            return "ZIP local header fields are truncated";
        case ZipFault::local_name_encoding:
            return "ZIP local member name encoding is invalid";
        case ZipFault::local_encrypted:
            return "encrypted local ZIP members are forbidden";
        case ZipFault::local_header_mismatch:
            return "ZIP local and central headers disagree";
        case ZipFault::data_out_of_bounds:
            return "ZIP member data crosses archive boundaries";
        case ZipFault::overlapping_entries:
            return "ZIP members overlap";
        case ZipFault::unreferenced_data:
            return "ZIP data area contains unreferenced bytes";
        case ZipFault::trailing_unreferenced_data:
            return "ZIP data area contains unreferenced trailing bytes";
        case ZipFault::trailing_compressed_data:
            return "compressed member contains data after the DEFLATE end marker";
        case ZipFault::no_progress:
            return "compressed member made no decoding progress";
        case ZipFault::invalid_deflate:
            return "compressed member is not a valid raw DEFLATE stream";
        case ZipFault::truncated_deflate:
            return "compressed member ended before the DEFLATE end marker";
        case ZipFault::actual_entry_too_large:
            return "ZIP member exceeds the actual byte limit";
        case ZipFault::actual_total_too_large:
            return "ZIP content exceeds the actual byte limit";
        case ZipFault::actual_ratio_exceeded:
            return "ZIP member exceeds the actual compression-ratio limit";
        case ZipFault::expanded_beyond_declared:
            return "expanded member exceeds its declared size";
        case ZipFault::size_mismatch:
            return "actual member size differs from ZIP headers";
        case ZipFault::crc_mismatch:
            return "actual member CRC differs from ZIP headers";
    }
    return "ZIP archive is invalid";
}

// A default Policy is the strict form: no data descriptors, encryption refused, known flags only,
// extras walked, version 20 at most, exact local headers and a contiguous layout.
Policy Policy::strict(const Limits& limits) {
    Policy policy;
    policy.limits = limits;
    return policy;
}

// Loosens every structural rule except the refusal of encrypted entries, which keeps its default
// of true.
Policy Policy::tolerant(const Limits& limits) {
    Policy policy;
    policy.limits = limits;
    policy.allow_data_descriptors = true;
    policy.only_known_flags = false;
    policy.strict_extra_fields = false;
    // Method and sizes are what matter; 63 is the highest version APPNOTE
    // defines (other methods are still refused).
    policy.max_version_needed = 63;
    policy.exact_local_headers = false;
    policy.layout = Layout::non_overlapping;
    return policy;
}

// Bit 0x10 is the MS-DOS directory attribute. For host 3 (Unix) the high 16 bits hold the file
// mode, and 0xF000 masks its type. For example, a symlink mode of 0120777 gives 0xA000 and counts
// as special. A type of 0 (none given) or 0x8000 (regular file) does not.
bool Entry::special() const noexcept {
    if ((external_attr & 0x10u) != 0) return true;
    if (made_by_system() == 3) {
        const std::uint32_t type = (external_attr >> 16) & 0xF000u;
        return type != 0 && type != 0x8000u;
    }
    return false;
}

ZipResult<Archive> Archive::open(std::string_view bytes, const Policy& policy,
                                 const Checks& checks) {
    const auto end = find_end_record(bytes);
    if (!end) return fail(ZipFault::end_record_missing);
    const std::size_t eocd = *end;
    const std::uint16_t this_disk = u16(bytes, eocd + 4);
    const std::uint16_t cd_disk = u16(bytes, eocd + 6);
    const std::uint16_t records_here = u16(bytes, eocd + 8);
    const std::uint16_t records = u16(bytes, eocd + 10);
    const std::uint32_t cd_size = u32(bytes, eocd + 12);
    const std::uint32_t cd_offset = u32(bytes, eocd + 16);
    // Only single-disk archives are accepted: both disk numbers must be 0, and the two record
    // counts must agree.
    if (this_disk != 0 || cd_disk != 0 || records_here != records) {
        return fail(ZipFault::multi_disk, {}, eocd);
    }
    // The count is checked before `reserve`, so a hostile count cannot force a large allocation.
    if (records > policy.limits.max_entries) return fail(ZipFault::too_many_entries, {}, eocd);
    // The sum is taken in 64 bits so it cannot wrap. The rule also gives `cd_offset <= eocd`, so
    // `at` starts at or before `cd_end`, and later `cd_end - at` subtractions cannot underflow.
    if (std::uint64_t{cd_offset} + cd_size != eocd) {
        return fail(ZipFault::central_directory_bounds, {}, eocd);
    }

    Archive archive;
    // Only a view is kept: the caller's bytes must outlive the Archive and every later `inflate`
    // or `read`.
    archive.bytes_ = bytes;
    archive.limits_ = policy.limits;
    archive.cd_offset_ = cd_offset;
    archive.entries_.reserve(records);
    const std::size_t cd_end = eocd;
    std::size_t at = cd_offset;
    std::uint64_t declared_total = 0;
    for (std::uint16_t i = 0; i < records; ++i) {
        if (cd_end - at < CENTRAL_BYTES) return fail(ZipFault::central_header_truncated, {}, at);
        if (u32(bytes, at) != CENTRAL_SIGNATURE) {
            return fail(ZipFault::central_header_signature, {}, at);
        }
        const std::size_t name_len = u16(bytes, at + 28);
        const std::size_t extra_len = u16(bytes, at + 30);
        const std::size_t comment_len = u16(bytes, at + 32);
        // The subtraction is safe because at least CENTRAL_BYTES remain. The three 16-bit lengths
        // together cannot overflow size_t.
        if (cd_end - at - CENTRAL_BYTES < name_len + extra_len + comment_len) {
            return fail(ZipFault::central_fields_truncated, {}, at);
        }
        Entry entry;
        entry.version_made_by = u16(bytes, at + 4);
        entry.version_needed = u16(bytes, at + 6);
        entry.flags = u16(bytes, at + 8);
        entry.method = u16(bytes, at + 10);
        entry.modified_time = u16(bytes, at + 12);
        entry.modified_date = u16(bytes, at + 14);
        entry.crc32 = u32(bytes, at + 16);
        const std::uint32_t compressed = u32(bytes, at + 20);
        const std::uint32_t uncompressed = u32(bytes, at + 24);
        const std::uint16_t disk_start = u16(bytes, at + 34);
        entry.external_attr = u32(bytes, at + 38);
        const std::uint32_t local = u32(bytes, at + 42);
        entry.compressed_size = compressed;
        entry.uncompressed_size = uncompressed;
        entry.local_offset = local;
        entry.raw_name.assign(bytes.substr(at + CENTRAL_BYTES, name_len));
        const std::string_view extra = bytes.substr(at + CENTRAL_BYTES + name_len, extra_len);

        // The name is decoded first so that every later fault for this record can report it.
        if (!decode_name(entry.raw_name, entry.flags, entry.name)) {
            return fail(ZipFault::name_encoding, {}, at);
        }
        if (policy.strict_extra_fields) {
            if (const auto fault = check_extra(extra)) return fail(*fault, entry.name, at);
        }
        if (const auto fault = check_flags(entry.flags, entry.method, policy)) {
            return fail(*fault, entry.name, at);
        }
        // Only stored and Deflate entries are accepted, and the version needed may not exceed the
        // policy's limit.
        if ((entry.method != METHOD_STORED && entry.method != METHOD_DEFLATE) ||
            entry.version_needed > policy.max_version_needed) {
            return fail(ZipFault::unsupported_method, entry.name, at);
        }
        // A value of 0xFFFFFFFF means the real value is kept in a ZIP64 extra, and a nonzero start
        // disk means the entry lies on another disk.
        if (disk_start != 0 || compressed == 0xFFFFFFFFu || uncompressed == 0xFFFFFFFFu ||
            local == 0xFFFFFFFFu) {
            return fail(ZipFault::zip64_member, entry.name, at);
        }
        if (entry.raw_name.size() > policy.limits.max_name_bytes) {
            return fail(ZipFault::name_too_long, entry.name, at);
        }
        // The caller's check sees each record after its structural checks and before the size
        // limits. An exception it throws leaves `open` at once.
        if (checks.central) checks.central(entry);
        if (entry.uncompressed_size > policy.limits.max_entry_bytes) {
            return fail(ZipFault::entry_too_large, entry.name, at);
        }
        // The sum is 64-bit, and at most 65535 values below 2^32 cannot overflow it.
        declared_total += entry.uncompressed_size;
        if (declared_total > policy.limits.max_total_bytes) {
            return fail(ZipFault::total_too_large, entry.name, at);
        }
        if (ratio_exceeded(entry.uncompressed_size, entry.compressed_size, policy.limits)) {
            return fail(ZipFault::ratio_exceeded, entry.name, at);
        }
        archive.entries_.push_back(std::move(entry));
        at += CENTRAL_BYTES + name_len + extra_len + comment_len;
    }
    // The announced records must use up the directory exactly; leftover bytes are refused.
    if (at != cd_end) return fail(ZipFault::trailing_central_records, {}, at);

    // One buffer is reused for every local name, so `decode_name` clears it on each conversion.
    std::string local_name;
    for (Entry& entry : archive.entries_) {
        const std::uint64_t lo = entry.local_offset;
        // The 64-bit offset cannot wrap. Keeping the whole 30-byte header before `cd_offset` makes
        // the reads below stay in bounds.
        if (lo + LOCAL_BYTES > cd_offset) {
            return fail(ZipFault::local_header_outside, entry.name, lo);
        }
        const std::size_t l = static_cast<std::size_t>(lo);
        if (u32(bytes, l) != LOCAL_SIGNATURE) {
            return fail(ZipFault::local_header_signature, entry.name, l);
        }
        const std::uint16_t l_version = u16(bytes, l + 4);
        const std::uint16_t l_flags = u16(bytes, l + 6);
        const std::uint16_t l_method = u16(bytes, l + 8);
        const std::uint16_t l_time = u16(bytes, l + 10);
        const std::uint16_t l_date = u16(bytes, l + 12);
        const std::uint32_t l_crc = u32(bytes, l + 14);
        const std::uint32_t l_compressed = u32(bytes, l + 18);
        const std::uint32_t l_uncompressed = u32(bytes, l + 22);
        const std::size_t l_name_len = u16(bytes, l + 26);
        const std::size_t l_extra_len = u16(bytes, l + 28);
        // The local name and extra must also end before the central directory.
        if (lo + LOCAL_BYTES + l_name_len + l_extra_len > cd_offset) {
            return fail(ZipFault::local_fields_truncated, entry.name, l);
        }
        const std::string_view l_raw_name = bytes.substr(l + LOCAL_BYTES, l_name_len);
        const std::string_view l_extra = bytes.substr(l + LOCAL_BYTES + l_name_len, l_extra_len);
        if (!decode_name(l_raw_name, l_flags, local_name)) {
            return fail(ZipFault::local_name_encoding, {}, l);
        }
        if (checks.local_name) checks.local_name(entry, local_name);
        // This check runs before `check_flags`, so encrypted local flags report `local_encrypted`
        // rather than `encrypted`.
        if (policy.refuse_encrypted && (l_flags & ANY_ENCRYPTION) != 0) {
            return fail(ZipFault::local_encrypted, entry.name, l);
        }
        if (const auto fault = check_flags(l_flags, l_method, policy)) {
            return fail(*fault, entry.name, l);
        }
        if (policy.strict_extra_fields) {
            if (const auto fault = check_extra(l_extra)) return fail(*fault, entry.name, l);
        }
        // Under every policy the name bytes, the decoded name and the method must match the
        // central record.
        bool same =
            l_raw_name == entry.raw_name && local_name == entry.name && l_method == entry.method;
        if (policy.exact_local_headers) {
            same = same && l_version == entry.version_needed && l_flags == entry.flags &&
                   l_time == entry.modified_time && l_date == entry.modified_date &&
                   l_crc == entry.crc32 && l_compressed == entry.compressed_size &&
                   l_uncompressed == entry.uncompressed_size;
        } else {
            // A data descriptor carries CRC and sizes after the data; the
            // local header may then hold zeros, or the same values.
            const bool deferred = (l_flags & FLAG_DATA_DESCRIPTOR) != 0;
            // For example, with the descriptor flag set, a local CRC of 0 agrees with a central
            // CRC of 0x1234; without the flag it does not.
            const auto agrees = [deferred](std::uint64_t local_value, std::uint64_t central) {
                return local_value == central || (deferred && local_value == 0);
            };
            same = same && agrees(l_crc, entry.crc32) &&
                   agrees(l_compressed, entry.compressed_size) &&
                   agrees(l_uncompressed, entry.uncompressed_size);
        }
        if (!same) return fail(ZipFault::local_header_mismatch, entry.name, l);
        // The data span runs from the end of the local name and extra for `compressed_size` bytes.
        // A data descriptor after the data is outside the span, so under the contiguous layout it
        // shows up as a gap.
        entry.data_start = lo + LOCAL_BYTES + l_name_len + l_extra_len;
        entry.data_end = entry.data_start + entry.compressed_size;
        if (entry.data_end > cd_offset) {
            return fail(ZipFault::data_out_of_bounds, entry.name, l);
        }
    }
    if (checks.entries) checks.entries(archive.entries_);

    // These pointers point into `entries_`, which is not resized after this point.
    std::vector<const Entry*> spans;
    spans.reserve(archive.entries_.size());
    for (const Entry& entry : archive.entries_) spans.push_back(&entry);
    // Sorting by offset, then end, then name gives one order even when offsets tie.
    std::sort(spans.begin(), spans.end(), [](const Entry* a, const Entry* b) {
        return std::tie(a->local_offset, a->data_end, a->name) <
               std::tie(b->local_offset, b->data_end, b->name);
    });
    // Sweeps the sorted spans, each running from its local header to the end of its data. For
    // example, spans [0,100) and [90,150) overlap at 90. Two entries with the same offset always
    // overlap, because each span is at least 30 bytes long.
    std::uint64_t cursor = 0;
    for (const Entry* span : spans) {
        if (span->local_offset < cursor) {
            return fail(ZipFault::overlapping_entries, span->name, span->local_offset);
        }
        // The contiguous layout requires the first span to start at 0 and each later span to start
        // where the previous one ends.
        if (span->local_offset > cursor && policy.layout == Layout::contiguous) {
            return fail(ZipFault::unreferenced_data, span->name, cursor);
        }
        cursor = span->data_end;
    }
    // Under the contiguous layout the last span must end at the central directory. With no
    // entries, `cd_offset` must then be 0.
    if (cursor != cd_offset && policy.layout == Layout::contiguous) {
        return fail(ZipFault::trailing_unreferenced_data, {}, cursor);
    }
    return archive;
}

// Linear search in directory order. If names repeat, the first match wins.
const Entry* Archive::find(std::string_view name) const noexcept {
    for (const Entry& entry : entries_) {
        if (entry.name == name) return &entry;
    }
    return nullptr;
}

// `entry` is expected to come from this archive, because its data offsets index `bytes_`.
ZipResult<std::monostate> Archive::inflate(const Entry& entry, const ChunkSink& sink) {
    const std::string_view data =
        bytes_.substr(static_cast<std::size_t>(entry.data_start),
                      static_cast<std::size_t>(entry.data_end - entry.data_start));
    std::uint64_t actual = 0;
    // Every emitted piece updates the CRC-32, which is compared with the central record only after
    // the whole entry has been produced.
    uLong crc = ::crc32(0L, Z_NULL, 0);
    // The output step: every piece is counted against the limits before it
    // is handed on.
    auto emit = [&](const char* piece, std::size_t size) -> std::optional<ZipFault> {
        // Calls that produce no output change nothing and are not checked.
        if (size == 0) return std::nullopt;
        actual += size;
        // This total is shared by every read of the archive and keeps bytes from reads that later
        // fail.
        total_inflated_ += size;
        if (actual > limits_.max_entry_bytes) return ZipFault::actual_entry_too_large;
        if (total_inflated_ > limits_.max_total_bytes) return ZipFault::actual_total_too_large;
        // The running ratio uses the entry's actual compressed byte count, so expansion is stopped
        // while output is still being produced.
        if (ratio_exceeded(actual, data.size(), limits_)) {
            return ZipFault::actual_ratio_exceeded;
        }
        // Stops as soon as the output passes the declared size, instead of waiting until the end.
        if (actual > entry.uncompressed_size) return ZipFault::expanded_beyond_declared;
        // Only bytes that passed every limit are checksummed and reach the sink.
        crc = ::crc32_z(crc, reinterpret_cast<const Bytef*>(piece), size);
        sink(std::string_view(piece, size));
        return std::nullopt;
    };

    // Stored data is passed on in slices of CHUNK_BYTES. An empty entry emits nothing and then
    // goes to the size and CRC checks.
    if (entry.method == METHOD_STORED) {
        for (std::size_t at = 0; at < data.size(); at += CHUNK_BYTES) {
            const std::size_t n = std::min(CHUNK_BYTES, data.size() - at);
            if (const auto fault = emit(data.data() + at, n)) return fail(*fault, entry.name);
        }
    } else if (entry.method == METHOD_DEFLATE) {
        z_stream zs{};
        // Negative window bits select raw Deflate, with no zlib header or trailer.
        if (inflateInit2(&zs, -MAX_WBITS) != Z_OK)
            return fail(ZipFault::invalid_deflate, entry.name);
        // The guard calls `inflateEnd` on every return path after a successful init.
        std::unique_ptr<z_stream, int (*)(z_stream*)> guard(&zs, &inflateEnd);
        std::unique_ptr<char[]> out(new char[CHUNK_BYTES]);
        std::size_t read_at = 0;
        bool ended = false;
        // The loop runs while input is still unread or zlib still holds unconsumed input.
        while (read_at < data.size() || zs.avail_in > 0) {
            // New input is supplied only once zlib has used the previous slice. The slice never
            // exceeds CHUNK_BYTES, so it fits in uInt.
            if (zs.avail_in == 0) {
                const std::size_t n = std::min(CHUNK_BYTES, data.size() - read_at);
                zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data() + read_at));
                zs.avail_in = static_cast<uInt>(n);
                read_at += n;
            }
            const uInt before = zs.avail_in;
            zs.next_out = reinterpret_cast<Bytef*>(out.get());
            zs.avail_out = static_cast<uInt>(CHUNK_BYTES);
            const int rc = ::inflate(&zs, Z_NO_FLUSH);
            const std::size_t produced = CHUNK_BYTES - zs.avail_out;
            // Output is counted before `rc` is examined, so the bytes from the final call are
            // limited and checksummed too.
            if (const auto fault = emit(out.get(), produced)) return fail(*fault, entry.name);
            if (rc == Z_STREAM_END) {
                // The end marker must fall exactly at the end of the entry's data; any input left
                // in zlib or not yet read is refused.
                if (zs.avail_in > 0 || read_at < data.size()) {
                    return fail(ZipFault::trailing_compressed_data, entry.name);
                }
                ended = true;
                break;
            }
            // With input left, none of it consumed and no output, another call would loop forever.
            if (zs.avail_in > 0 && zs.avail_in == before && produced == 0) {
                return fail(ZipFault::no_progress, entry.name);
            }
            // Z_BUF_ERROR only means this call could not progress, so the loop goes on; any other
            // non-OK code means invalid data.
            if (rc != Z_OK && rc != Z_BUF_ERROR) return fail(ZipFault::invalid_deflate, entry.name);
        }
        // The data ran out before the Deflate end marker was seen.
        if (!ended) return fail(ZipFault::truncated_deflate, entry.name);
    } else {
        return fail(ZipFault::unsupported_method, entry.name);
    }
    // Output beyond the declared size has already failed, so this catches entries that came out
    // shorter.
    if (actual != entry.uncompressed_size) return fail(ZipFault::size_mismatch, entry.name);
#ifndef FUZZING_BUILD_MODE_UNSAFE_FOR_PRODUCTION
    // The CRC is kept in uLong and compared as 32 bits.
    if (static_cast<std::uint32_t>(crc) != entry.crc32)
        return fail(ZipFault::crc_mismatch, entry.name);
#endif
    return std::monostate{};
}

ZipResult<std::string> Archive::read(const Entry& entry) {
    std::string out;
    // The reservation is capped by the entry limit, so a large declared size cannot force a large
    // allocation.
    out.reserve(static_cast<std::size_t>(
        std::min<std::uint64_t>(entry.uncompressed_size, limits_.max_entry_bytes)));
    auto result = inflate(entry, [&out](std::string_view piece) { out.append(piece); });
    // On failure the partial output is dropped and only the failure is returned.
    if (!result) return result.error();
    return out;
}

}  // namespace qv::zip
