/*
 * Tests the ZIP reader against archives built in memory by the test helpers, which are then
 * damaged at offsets fixed by the ZIP format. Archive::open takes the bytes, a strict or tolerant
 * Policy carrying Limits, and optional caller Checks. It either fails with a ZipFault or yields
 * entries, and read or inflate then decompress one entry and can fail with faults of their own.
 * Limits are enforced twice: against declared sizes when opening and against the real output while
 * inflating, with one running total shared by all reads of an archive.
 */
#include "core/zip/zip_reader.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdlib>
#include <functional>
#include <optional>
#include <stdexcept>

#include "support/test_support.h"
#include "support/zip_bytes.h"

namespace qv::zip {
namespace {

using test::zip::build;
using test::zip::Member;
using test::zip::put16;
using test::zip::put32;

// These are small enough that single test members can cross each bound: 8 entries, 1 MiB per
// entry, 2 MiB in all, and a ratio of 1000.
Limits small_limits() {
    Limits limits;
    limits.max_entries = 8;
    limits.max_entry_bytes = 1 << 20;
    limits.max_total_bytes = 2 << 20;
    limits.max_ratio = 1000;
    return limits;
}

std::vector<Member> two_members() {
    // One deflated and one stored member; the stored one has NUL bytes and a directory path, so
    // names and binary data are both covered.
    return {Member{"a.txt", "hello, hello, hello", true},
            Member{"dir/b.bin", std::string("\0\1\2stored", 9), false}};
}

ZipFault open_fault(const std::string& bytes, const Policy& policy) {
    auto archive = Archive::open(bytes, policy);
    EXPECT_FALSE(archive.ok());
    // When open unexpectedly succeeds, EXPECT_FALSE has already failed the test, and crc_mismatch
    // is returned only so that there is a value.
    return archive.ok() ? ZipFault::crc_mismatch : archive.error().fault;
}

std::string read_all(Archive& archive, const std::string& name) {
    const Entry* entry = archive.find(name);
    EXPECT_NE(entry, nullptr) << name;
    auto data = archive.read(*entry);
    EXPECT_TRUE(data.ok()) << describe(data.error().fault);
    return data.ok() ? data.value() : std::string();
}

TEST(ZipReader, ReadsStoredAndDeflatedEntriesUnderBothPolicies) {
    const auto layout = build(two_members(), "an archive comment");
    for (const Policy& policy :
         {Policy::strict(small_limits()), Policy::tolerant(small_limits())}) {
        auto archive = Archive::open(layout.bytes, policy);
        ASSERT_TRUE(archive.ok()) << describe(archive.error().fault);
        ASSERT_EQ(archive.value().entries().size(), 2u);
        EXPECT_EQ(read_all(archive.value(), "a.txt"), "hello, hello, hello");
        EXPECT_EQ(read_all(archive.value(), "dir/b.bin"), std::string("\0\1\2stored", 9));
        // Both members are counted after reading: 19 bytes of a.txt plus 9 of dir/b.bin.
        EXPECT_EQ(archive.value().total_inflated(), 19u + 9u);
        EXPECT_EQ(archive.value().central_directory_offset(), layout.central_directory);
    }
}

TEST(ZipReader, DecodesCodePage437NamesAndStrictUtf8Names) {
    Member cp437{"caf\x82.txt", "x", false};
    // Flag 0x0800 marks the name as UTF-8. Without it, the name is decoded as code page 437, and
    // raw_name keeps the original bytes.
    Member utf8{"\xc3\xa7.txt", "y", false, 0x0800};
    auto archive = Archive::open(build({cp437, utf8}).bytes, Policy::strict(small_limits()));
    ASSERT_TRUE(archive.ok());
    EXPECT_EQ(archive.value().entries()[0].name, "caf\xc3\xa9.txt");
    EXPECT_EQ(archive.value().entries()[0].raw_name, "caf\x82.txt");
    EXPECT_EQ(archive.value().entries()[1].name, "\xc3\xa7.txt");

    Member bad{"\xff.txt", "z", false, 0x0800};
    // A UTF-8 flagged name that is not valid UTF-8 is refused even by the tolerant policy.
    EXPECT_EQ(open_fault(build({bad}).bytes, Policy::tolerant(small_limits())),
              ZipFault::name_encoding);
}

// Each case damages a good two-member archive in one place.
struct Damage {
    const char* what;
    std::function<void(test::zip::Layout&)> apply;
    ZipFault strict;
    // Each case names the fault expected from the strict policy, and optionally from the tolerant
    // one.
    std::optional<ZipFault> tolerant;  // nullopt: the tolerant policy accepts it
};

TEST(ZipReader, RefusesStructuralDamageWithItsOwnFault) {
    // Offsets follow the ZIP layout. In the end record, +4 is the disk number, +8 and +10 are the
    // record counts, +12 and +16 are the directory size and offset, and +20 is the comment length.
    // In a central record, +6 is the version needed, +8 the flags, +10 the method, +20 and +24 the
    // sizes, +28 the name length and +42 the local header offset. In a local header, +10 is the
    // time, +18 and +22 the sizes, and the name starts at +30.
    const std::vector<Damage> cases = {
        {"shorter than an end record", [](auto& l) { l.bytes.resize(10); },
         ZipFault::end_record_missing, ZipFault::end_record_missing},
        {"comment length past the end", [](auto& l) { put16(l.bytes, l.end_record + 20, 5); },
         ZipFault::end_record_missing, ZipFault::end_record_missing},
        {"second disk", [](auto& l) { put16(l.bytes, l.end_record + 4, 1); }, ZipFault::multi_disk,
         ZipFault::multi_disk},
        {"directory size off by one",
         [](auto& l) {
             // The directory size is one byte less than the real directory, so the records no
             // longer fit the bounds the end record gives.
             put32(l.bytes, l.end_record + 12,
                   static_cast<std::uint32_t>(l.end_record - l.central_directory - 1));
         },
         ZipFault::central_directory_bounds, ZipFault::central_directory_bounds},
        {"central signature", [](auto& l) { l.bytes[l.central_offsets[1]] = 'X'; },
         ZipFault::central_header_signature, ZipFault::central_header_signature},
        {"name runs past the directory",
         [](auto& l) { put16(l.bytes, l.central_offsets[1] + 28, 200); },
         ZipFault::central_fields_truncated, ZipFault::central_fields_truncated},
        {"fewer records announced than present",
         [](auto& l) {
             // Both counts say one record while two are present, so the second record is left over
             // after the announced count.
             put16(l.bytes, l.end_record + 8, 1);
             put16(l.bytes, l.end_record + 10, 1);
         },
         ZipFault::trailing_central_records, ZipFault::trailing_central_records},
        {"encrypted", [](auto& l) { put16(l.bytes, l.central_offsets[0] + 8, 1); },
         ZipFault::encrypted, ZipFault::encrypted},
        {"unknown flag", [](auto& l) { put16(l.bytes, l.central_offsets[0] + 8, 0x0010); },
         ZipFault::unsupported_flags, std::nullopt},
        {"method 12", [](auto& l) { put16(l.bytes, l.central_offsets[0] + 10, 12); },
         ZipFault::unsupported_method, ZipFault::unsupported_method},
        {"version 45", [](auto& l) { put16(l.bytes, l.central_offsets[0] + 6, 45); },
         ZipFault::unsupported_method, std::nullopt},
        {"ZIP64 size marker",
         [](auto& l) { put32(l.bytes, l.central_offsets[0] + 24, 0xFFFFFFFF); },
         ZipFault::zip64_member, ZipFault::zip64_member},
        {"declared size over the entry limit",
         [](auto& l) { put32(l.bytes, l.central_offsets[0] + 24, (1 << 20) + 1); },
         ZipFault::entry_too_large, ZipFault::entry_too_large},
        {"declared ratio over the limit",
         [](auto& l) { put32(l.bytes, l.central_offsets[0] + 24, 100000); },
         ZipFault::ratio_exceeded, ZipFault::ratio_exceeded},
        {"local offset into the directory",
         [](auto& l) {
             // This points the second local header 10 bytes before the directory, where a 30-byte
             // header would overlap it.
             put32(l.bytes, l.central_offsets[1] + 42,
                   static_cast<std::uint32_t>(l.central_directory - 10));
         },
         ZipFault::local_header_outside, ZipFault::local_header_outside},
        {"local signature", [](auto& l) { l.bytes[l.local_offsets[1] + 1] = 'X'; },
         ZipFault::local_header_signature, ZipFault::local_header_signature},
        {"local time differs", [](auto& l) { put16(l.bytes, l.local_offsets[0] + 10, 0); },
         ZipFault::local_header_mismatch, std::nullopt},
        {"local name differs", [](auto& l) { l.bytes[l.local_offsets[0] + 30] = 'z'; },
         ZipFault::local_header_mismatch, ZipFault::local_header_mismatch},
        {"local size differs without a descriptor",
         [](auto& l) { put32(l.bytes, l.local_offsets[0] + 22, 0); },
         ZipFault::local_header_mismatch, ZipFault::local_header_mismatch},
        {"two records share one local header",
         [](auto& l) {
             // Give the second record the first one's name and offset.
             put32(l.bytes, l.central_offsets[1] + 42, 0);
         },
         ZipFault::local_header_mismatch, ZipFault::local_header_mismatch},
        {"compressed size runs into the directory",
         [](auto& l) {
             // The compressed size of 1000 is set in both headers so that they still agree, and
             // only the data bounds check can catch it.
             put32(l.bytes, l.central_offsets[1] + 20, 1000);
             put32(l.bytes, l.local_offsets[1] + 18, 1000);
         },
         ZipFault::data_out_of_bounds, ZipFault::data_out_of_bounds},
    };
    for (const Damage& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh archive for every case keeps each damage to a single place.
        auto layout = build(two_members());
        c.apply(layout);
        EXPECT_EQ(open_fault(layout.bytes, Policy::strict(small_limits())), c.strict)
            << describe(c.strict);
        auto tolerant = Archive::open(layout.bytes, Policy::tolerant(small_limits()));
        // The tolerant policy either refuses with its own expected fault or must open the archive
        // cleanly.
        if (c.tolerant) {
            ASSERT_FALSE(tolerant.ok());
            EXPECT_EQ(tolerant.error().fault, *c.tolerant) << describe(tolerant.error().fault);
        } else {
            EXPECT_TRUE(tolerant.ok()) << describe(tolerant.error().fault);
        }
    }
}

TEST(ZipReader, DataDescriptorsAndGapsAreAPolicy) {
    std::vector<Member> members = two_members();
    members[0].descriptor = true;
    const auto layout = build(members);
    // A data descriptor is refused by the strict policy only; the tolerant one still reads the
    // member correctly.
    EXPECT_EQ(open_fault(layout.bytes, Policy::strict(small_limits())), ZipFault::data_descriptor);
    auto tolerant = Archive::open(layout.bytes, Policy::tolerant(small_limits()));
    ASSERT_TRUE(tolerant.ok()) << describe(tolerant.error().fault);
    EXPECT_EQ(read_all(tolerant.value(), "a.txt"), "hello, hello, hello");

    // A self-extracting stub in front: every offset moves, nothing refers
    // to the stub.
    auto plain = build(two_members());
    std::string stub = "MZ-stub";
    // Prepending 7 bytes moves every header, so each central record's local offset and the end
    // record's directory offset are patched by the stub length. The stub bytes themselves are
    // never referenced.
    std::string shifted = stub + plain.bytes;
    for (std::size_t i = 0; i < 2; ++i) {
        const std::size_t at = stub.size() + plain.central_offsets[i] + 42;
        put32(shifted, at, static_cast<std::uint32_t>(plain.local_offsets[i] + stub.size()));
    }
    put32(shifted, stub.size() + plain.end_record + 16,
          static_cast<std::uint32_t>(plain.central_directory + stub.size()));
    // Bytes before the first local header that no record points to are refused as unreferenced
    // under the strict policy, but accepted by the tolerant one.
    EXPECT_EQ(open_fault(shifted, Policy::strict(small_limits())), ZipFault::unreferenced_data);
    EXPECT_TRUE(Archive::open(shifted, Policy::tolerant(small_limits())).ok());
}

TEST(ZipReader, StrictExtraFieldsRefuseRepeatsAndZip64) {
    Member repeated{"a", "x", false};
    // The same extra-field block appears twice in one member.
    repeated.extra = std::string("\x55\x54\x01\x00\x00\x55\x54\x01\x00\x00", 10);
    EXPECT_EQ(open_fault(build({repeated}).bytes, Policy::strict(small_limits())),
              ZipFault::extra_field_malformed);
    Member zip64{"a", "x", false};
    zip64.extra = std::string("\x01\x00\x00\x00", 4);
    EXPECT_EQ(open_fault(build({zip64}).bytes, Policy::strict(small_limits())),
              ZipFault::extra_field_unsupported);
    Member truncated{"a", "x", false};
    // Two bytes are too few for the four-byte id and length header that every extra field starts
    // with.
    truncated.extra = "ab";
    EXPECT_EQ(open_fault(build({truncated}).bytes, Policy::strict(small_limits())),
              ZipFault::extra_field_truncated);
    // Repeated extra fields are refused only by the strict policy.
    EXPECT_TRUE(Archive::open(build({repeated}).bytes, Policy::tolerant(small_limits())).ok());
}

TEST(ZipReader, LimitsOnEntryCountAndTotalComeFromThePolicy) {
    std::vector<Member> many;
    // Nine members are one more than max_entries of 8.
    for (int i = 0; i < 9; ++i) many.push_back(Member{"m" + std::to_string(i), "x", false});
    EXPECT_EQ(open_fault(build(many).bytes, Policy::strict(small_limits())),
              ZipFault::too_many_entries);

    Limits limits = small_limits();
    limits.max_total_bytes = 30;
    // Two 20-byte members make 40 bytes against a total of 30. The ratio setting of 0 keeps the
    // ratio check from firing, so the total check is the one reported.
    limits.max_ratio = 0;
    std::vector<Member> big = {Member{"a", std::string(20, 'a')},
                               Member{"b", std::string(20, 'b')}};
    EXPECT_EQ(open_fault(build(big).bytes, Policy::strict(limits)), ZipFault::total_too_large);

    limits = small_limits();
    // The six-byte name "longer" exceeds a limit of 4 bytes.
    limits.max_name_bytes = 4;
    EXPECT_EQ(open_fault(build({Member{"longer", "x"}}).bytes, Policy::strict(limits)),
              ZipFault::name_too_long);
}

TEST(ZipReader, SpecialEntriesAreRecognised) {
    Member dir{"d/", "", false};
    // 0x10 is the MS-DOS directory attribute. The other two members are made on Unix (high byte
    // 3), with the file type in the upper 16 bits: a symbolic link and a regular file.
    dir.external_attr = 0x10;
    Member link{"l", "target", false};
    link.version_made_by = 0x0314;
    link.external_attr = 0120777u << 16;
    Member file{"f", "x", false};
    file.version_made_by = 0x0314;
    file.external_attr = 0100644u << 16;
    auto archive = Archive::open(build({dir, link, file}).bytes, Policy::strict(small_limits()));
    ASSERT_TRUE(archive.ok());
    EXPECT_TRUE(archive.value().entries()[0].special());
    EXPECT_TRUE(archive.value().entries()[1].special());
    EXPECT_FALSE(archive.value().entries()[2].special());
}

TEST(ZipReader, CallerChecksRunInOrderAndTheirExceptionsPassThrough) {
    const auto layout = build(two_members());
    std::vector<std::string> seen;
    // The callbacks are expected in this order: central once per directory record in directory
    // order, then local_name once per local header, then entries once with the full list.
    Checks checks;
    checks.central = [&](const Entry& e) { seen.push_back("central " + e.name); };
    checks.local_name = [&](const Entry&, std::string_view n) {
        seen.push_back("local " + std::string(n));
    };
    checks.entries = [&](const std::vector<Entry>& all) {
        seen.push_back("all " + std::to_string(all.size()));
    };
    ASSERT_TRUE(Archive::open(layout.bytes, Policy::strict(small_limits()), checks).ok());
    EXPECT_EQ(seen, (std::vector<std::string>{"central a.txt", "central dir/b.bin", "local a.txt",
                                              "local dir/b.bin", "all 2"}));

    Checks refusing;
    // An exception thrown by a check is not turned into a ZipFault; it leaves Archive::open
    // unchanged.
    refusing.central = [](const Entry& e) {
        if (e.name == "dir/b.bin") throw std::invalid_argument("no folders");
    };
    EXPECT_THROW((void)Archive::open(layout.bytes, Policy::strict(small_limits()), refusing),
                 std::invalid_argument);
}

// One deflated entry "m" whose data is `body`, with the given CRC and
// declared size in both headers.
std::string single(std::string_view data, const std::string& body, std::uint32_t crc,
                   std::uint32_t declared) {
    const auto layout = build({Member{"m", std::string(data), true}});
    // A 30-byte local header followed by the one-byte name "m" is where the member data starts.
    const std::size_t data_start = 30 + 1;
    std::string out = layout.bytes.substr(0, data_start) + body;
    const std::size_t central = out.size();
    out += layout.bytes.substr(layout.central_directory);
    const std::size_t end = central + (layout.end_record - layout.central_directory);
    // Offset 14 of the local header and 16 of the central record hold the CRC, followed by the
    // compressed and the uncompressed size. Both headers get the same values, so the headers still
    // agree when the archive is opened.
    for (const std::size_t header : {std::size_t{14}, central + 16}) {
        put32(out, header, crc);
        put32(out, header + 4, static_cast<std::uint32_t>(body.size()));
        put32(out, header + 8, declared);
    }
    // The body may differ in length from the original deflated data, so the end record's directory
    // offset is moved to where the directory now starts.
    put32(out, end + 16, static_cast<std::uint32_t>(central));
    return out;
}

TEST(ZipReader, InflationChecksSizeCrcAndTheDeflateStream) {
    const std::string data(5000, 'q');
    const std::string deflated = test::zip::deflate_raw(data);
    const auto crc = [&](std::string_view d) {
        return static_cast<std::uint32_t>(
            crc32(0, reinterpret_cast<const Bytef*>(d.data()), static_cast<uInt>(d.size())));
    };
    struct Case {
        const char* what;
        std::string bytes;
        ZipFault fault;
    };
    // Each case opens fine, because the headers are consistent, and fails only while reading. The
    // fault is named by what inflation finds: a CRC flipped by one bit, a declared size one byte
    // more or 1000 bytes less than the output, a stream two bytes short, two bytes after the end
    // marker, and bytes that are not Deflate.
    const std::vector<Case> cases = {
        {"CRC differs", single(data, deflated, crc(data) ^ 1, 5000), ZipFault::crc_mismatch},
        {"declared larger", single(data, deflated, crc(data), 5001), ZipFault::size_mismatch},
        {"declared smaller", single(data, deflated, crc(data), 4000),
         ZipFault::expanded_beyond_declared},
        {"cut stream", single(data, deflated.substr(0, deflated.size() - 2), crc(data), 5000),
         ZipFault::truncated_deflate},
        {"bytes after the end marker", single(data, deflated + "zz", crc(data), 5000),
         ZipFault::trailing_compressed_data},
        {"not Deflate", single(data, std::string("\xff\xff\xff\xff", 4), crc(data), 5000),
         ZipFault::invalid_deflate},
    };
    Limits no_ratio = small_limits();
    // Deflating 5000 repeated bytes gives a ratio far beyond 1000, which would stop the open
    // before the read under test.
    no_ratio.max_ratio = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto archive = Archive::open(c.bytes, Policy::strict(no_ratio));
        ASSERT_TRUE(archive.ok()) << describe(archive.error().fault);
        auto result = archive.value().read(archive.value().entries()[0]);
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error().fault, c.fault) << describe(result.error().fault);
        // A read fault also names the member it came from.
        EXPECT_EQ(result.error().member, "m");
    }
}

TEST(ZipReader, ALyingHeaderIsStoppedByTheRunningLimits) {
    // 2 MiB of zeros deflate to about 2 KiB; the header claims 20 KiB.
    const std::string zeros(2 << 20, '\0');
    const std::string deflated = test::zip::deflate_raw(zeros, 9);
    const auto crc = static_cast<std::uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(zeros.data()), static_cast<uInt>(zeros.size())));
    // At open, the declared 20000 bytes over roughly 2 KiB of compressed data stay within a ratio
    // of 100. Only the real output, about 1000 times the input, exceeds it.
    const std::string bytes = single(zeros, deflated, crc, 20000);
    Limits ratio_100 = small_limits();
    ratio_100.max_ratio = 100;
    auto archive = Archive::open(bytes, Policy::strict(ratio_100));
    ASSERT_TRUE(archive.ok());
    std::size_t handed_on = 0;
    auto result = archive.value().inflate(
        archive.value().entries()[0], [&](std::string_view piece) { handed_on += piece.size(); });
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().fault, ZipFault::actual_ratio_exceeded);
    // Inflation stops within the first chunk, so at most CHUNK_BYTES reach the callback before the
    // fault.
    EXPECT_LE(handed_on, Archive::CHUNK_BYTES);

    Limits limits = small_limits();
    limits.max_ratio = 0;
    limits.max_total_bytes = 3 << 20;
    const std::string honest =
        single(zeros, deflated, crc, static_cast<std::uint32_t>(zeros.size()));
    limits.max_entry_bytes = 1 << 20;
    auto opened = Archive::open(honest, Policy::strict(limits));
    // Once the header is honest, the declared 2 MiB is refused at open against an entry limit of 1
    // MiB.
    ASSERT_FALSE(opened.ok());
    EXPECT_EQ(opened.error().fault, ZipFault::entry_too_large);
    limits.max_entry_bytes = 4 << 20;
    auto twice = Archive::open(honest, Policy::strict(limits));
    ASSERT_TRUE(twice.ok());
    ASSERT_TRUE(twice.value().read(twice.value().entries()[0]).ok());
    // The running total is shared by every read of the archive.
    auto again = twice.value().read(twice.value().entries()[0]);
    // The first read uses 2 MiB of the 3 MiB total, and a second read would bring it to 4 MiB, so
    // it stops with actual_total_too_large.
    ASSERT_FALSE(again.ok());
    EXPECT_EQ(again.error().fault, ZipFault::actual_total_too_large);
}

// The ratio guards memory only above `ratio_free_bytes`: below it the entry
// and total limits bound what a bomb can cost, so repetitive text may
// compress as well as it does. Above it the ratio holds, declared and
// actual. Without the setting (every other caller) the ratio holds at once.
TEST(ZipReader, RatioAppliesOnlyAboveTheRatioFreeBytes) {
    const std::string zeros(200 << 10, '\0');
    const std::string deflated = test::zip::deflate_raw(zeros, 9);
    // The zeros must compress better than the ratio of 100, or the ratio cases could not fail.
    ASSERT_GT(zeros.size(), deflated.size() * 100);
    const auto crc = static_cast<std::uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(zeros.data()), static_cast<uInt>(zeros.size())));
    const auto size = static_cast<std::uint32_t>(zeros.size());
    struct Case {
        const char* what;
        std::uint64_t ratio_free_bytes;
        std::uint32_t declared;
        std::optional<ZipFault> at_open;
        std::optional<ZipFault> at_read;
    };
    // The member is 200 KiB. A free allowance of 256 KiB covers it, while 100 KiB does not, so the
    // declared ratio is refused at open. With a declared size of 1000 bytes, the open passes, and
    // inflation fails once the output goes past the free bytes.
    const std::vector<Case> cases = {
        {"no free bytes: declared ratio refused", 0, size, ZipFault::ratio_exceeded, {}},
        {"no free bytes: a lying header is stopped while inflating",
         0,
         1000,
         {},
         ZipFault::actual_ratio_exceeded},
        {"entry within the free bytes", 256 << 10, size, {}, {}},
        {"entry beyond the free bytes", 100 << 10, size, ZipFault::ratio_exceeded, {}},
        {"lying header, inflated beyond the free bytes",
         100 << 10,
         1000,
         {},
         ZipFault::actual_ratio_exceeded},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Limits limits = small_limits();
        limits.max_ratio = 100;
        limits.ratio_free_bytes = c.ratio_free_bytes;
        auto archive =
            Archive::open(single(zeros, deflated, crc, c.declared), Policy::strict(limits));
        if (c.at_open) {
            ASSERT_FALSE(archive.ok());
            EXPECT_EQ(archive.error().fault, *c.at_open) << describe(archive.error().fault);
            // A case that fails at open has nothing to read.
            continue;
        }
        ASSERT_TRUE(archive.ok()) << describe(archive.error().fault);
        auto result = archive.value().read(archive.value().entries()[0]);
        if (c.at_read) {
            ASSERT_FALSE(result.ok());
            EXPECT_EQ(result.error().fault, *c.at_read) << describe(result.error().fault);
        } else {
            ASSERT_TRUE(result.ok()) << describe(result.error().fault);
            EXPECT_EQ(result.value(), zeros);
        }
    }
}

// Archives made by other programs: Python's zipfile with data descriptors
// (written to a stream that cannot seek) and a deflated comment.
TEST(ZipReader, ReadsArchivesWrittenByPythonZipfile) {
    // The test is skipped rather than failed when no python3 with zipfile is found at that path.
    if (std::system("/usr/bin/python3 -c 'import zipfile' >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "python3 is not installed";
    }
    test::TempDir dir;
    const auto script = dir.write("make.py", R"(import io, sys, zipfile
class Unseekable(io.RawIOBase):
    def __init__(self, f): self.f = f
    def writable(self): return True
    def write(self, b): return self.f.write(b)
with open(sys.argv[1], 'wb') as raw:
    with zipfile.ZipFile(Unseekable(raw), 'w', zipfile.ZIP_DEFLATED) as z:
        z.writestr('x/\u00e7.txt', 'caf\u00e9 ' * 1000)
        z.writestr('empty', '')
        z.comment = b'made by zipfile'
)");
    const auto out = dir / "py.zip";
    const std::string command = "/usr/bin/python3 " + script.string() + " " + out.string();
    // The script writes through a stream that cannot seek, so zipfile puts each member's sizes in
    // data descriptors after its data.
    ASSERT_EQ(std::system(command.c_str()), 0);
    const std::string bytes = test::read_bytes(out);
    // Because of those descriptors, the strict policy refuses the archive while the tolerant
    // policy reads it.
    EXPECT_EQ(Archive::open(bytes, Policy::strict(small_limits())).error().fault,
              ZipFault::data_descriptor);
    auto archive = Archive::open(bytes, Policy::tolerant(small_limits()));
    ASSERT_TRUE(archive.ok()) << describe(archive.error().fault);
    std::string expected;
    for (int i = 0; i < 1000; ++i) expected += "caf\xc3\xa9 ";
    EXPECT_EQ(read_all(archive.value(), "x/\xc3\xa7.txt"), expected);
    // An empty member must read back as an empty string, not as an error.
    EXPECT_EQ(read_all(archive.value(), "empty"), "");
}

}  // namespace
}  // namespace qv::zip
