/*
 * Tests the archive writer from four sides: byte-exact output for stored entries, acceptance by
 * outside clients run through test helpers and by the program's own strict reader, and compressed
 * data checked against zlib's inflater and crc32. Entry data built once by make_entry_data can be
 * shared through shared_ptr across writers and names. The last tests cover refusals, namely bad or
 * repeated names and more entries than the format counts, each leaving the entry count unchanged.
 * They also cover writing a file that replaces the target without leaving a temporary beside it.
 */
#include "core/zip/zip_writer.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <filesystem>
#include <random>
#include <string>

#include "core/errors.h"
#include "core/zip/zip_reader.h"
#include "support/test_support.h"

namespace qv::zip {
namespace {

namespace stdfs = std::filesystem;

// Turns each pair of hex digits into one byte and skips spaces, so expected archives can be
// grouped by header field; for example "504b 03" gives three bytes. Input must be whole digit
// pairs separated only by spaces.
std::string from_hex(std::string_view hex) {
    std::string out;
    for (std::size_t i = 0; i < hex.size();) {
        if (hex[i] == ' ') {
            ++i;
            continue;
        }
        out += static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16));
        i += 2;
    }
    return out;
}

// Raw Deflate back to bytes, with zlib's inflater (not our code).
std::string inflate_raw(const std::string& compressed, std::size_t size) {
    // The buffer gets the full expected length up front because one inflate call with Z_FINISH
    // needs all its output room at once. A stream that inflates to more than size bytes cannot
    // reach Z_STREAM_END and fails the expectation.
    std::string out(size, '\0');
    z_stream s{};
    // Window bits of -15 select raw Deflate with no zlib header or trailer, the form a ZIP entry
    // stores.
    EXPECT_EQ(inflateInit2(&s, -15), Z_OK);
    s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed.data()));
    s.avail_in = static_cast<uInt>(compressed.size());
    s.next_out = reinterpret_cast<Bytef*>(out.data());
    s.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(inflate(&s, Z_FINISH), Z_STREAM_END);
    EXPECT_EQ(s.avail_in, 0u) << "bytes after the end of the stream";
    // Trimming to what was produced makes a stream that ends early show up as a length mismatch in
    // the caller's comparison.
    out.resize(s.total_out);
    inflateEnd(&s);
    return out;
}

// Text that compresses like prose: words drawn from a small vocabulary.
std::string prose(std::size_t bytes, unsigned seed) {
    // The multi-byte UTF-8 words, braces and newlines keep the text from being plain ASCII. The
    // fixed seed makes equal arguments return equal text, which the determinism tests rely on.
    static const char* WORDS[] = {"the",      "parser",     "streams", "lines", "memory",
                                  "İstanbul", "değişiklik", "cache",   "token", "folder",
                                  "{",        "}",          "\n"};
    std::mt19937 rng(seed);
    std::string out;
    while (out.size() < bytes) {
        out += WORDS[rng() % std::size(WORDS)];
        out += ' ';
    }
    // The last word may be cut, even inside a multi-byte character; only the byte count matters
    // here.
    out.resize(bytes);
    return out;
}

// With default settings every header field is fixed, so the whole archive can be compared byte for
// byte, and size() must agree with the length of bytes().
TEST(ZipWriter, StoredArchiveHasTheExactBytesOfTheFormat) {
    ZipWriter archive;
    archive.add("a.txt", "hi", Method::stored);
    const std::string expected = from_hex(
        // local header: version 1.0, UTF-8 names, stored, 1980-01-01 00:00, CRC, sizes, name
        "504b0304 0a00 0008 0000 0000 2100 ac2a93d8 02000000 02000000 0500 0000"
        "612e747874 6869"
        // central header: made by MS-DOS 1.0, no attributes, offset 0
        "504b0102 0a00 0a00 0008 0000 0000 2100 ac2a93d8 02000000 02000000 0500 0000 0000 0000"
        "0000 00000000 00000000 612e747874"
        // end record: one entry, directory of 51 bytes at offset 37
        "504b0506 0000 0000 0100 0100 33000000 25000000 0000");
    EXPECT_EQ(archive.bytes(), expected);
    EXPECT_EQ(archive.size(), expected.size());
}

// A format with its own header form: plain names, a fixed version and host,
// its own time and permission bits, the same in both headers.
TEST(ZipWriter, AHeaderStyleSetsNamesVersionHostTimeAndAttributes) {
    HeaderStyle style;
    style.utf8_names = false;
    style.version = 20;
    style.host_system = 3;
    style.dos_time = 0x6A4B;
    style.dos_date = 0x5B8F;
    style.external_attributes = 0600u << 16;
    ZipWriter archive(style);
    archive.add("a.txt", "hi", Method::stored);
    const std::string expected = from_hex(
        // local header: version 2.0, no flags, stored, the given time and date
        "504b0304 1400 0000 0000 4b6a 8f5b ac2a93d8 02000000 02000000 0500 0000"
        "612e747874 6869"
        // central header: made by Unix 2.0, attributes 0600 in the high half
        "504b0102 1403 1400 0000 0000 4b6a 8f5b ac2a93d8 02000000 02000000 0500 0000 0000 0000"
        "0000 00008001 00000000 612e747874"
        "504b0506 0000 0000 0100 0100 33000000 25000000 0000");
    EXPECT_EQ(archive.bytes(), expected);
    // The strict reader must accept this style and report the host given in the style, not the
    // default.
    auto opened = Archive::open(archive.bytes(), Policy::strict(Limits{}));
    ASSERT_TRUE(opened.ok());
    const Entry& entry = opened.value().entries()[0];
    EXPECT_EQ(entry.made_by_system(), 3);
    EXPECT_FALSE(entry.special());
}

// The entries that name no method come out deflated (method 8) and the last is stored (0). Flag
// 0x0800 is the format's UTF-8 name bit, which these non-ASCII names need.
TEST(ZipWriter, RealClientsReadDeflatedEntriesInWriteOrder) {
    test::TempDir dir;
    const std::string big = prose(300000, 1);
    ZipWriter archive;
    archive.add("Paket · İ/conversations/001-Başlık.md", "\xEF\xBB\xBF# Başlık\r\n");
    // An empty entry exercises the deflate path with no input at all.
    archive.add("Paket · İ/empty.json", "");
    archive.add("Paket · İ/big.txt", big);
    archive.add("Paket · İ/raw.bin", std::string("\0\1\2", 3), Method::stored);
    const stdfs::path path = dir / "out.zip";
    archive.write_file(path);

    const auto python = test::read_zip_with_python(path);
    // Each outside client is optional: if it is missing, the test is skipped rather than failed,
    // after any checks already run.
    if (!python) GTEST_SKIP() << test::client_missing_message("python3");
    ASSERT_EQ(python->error, "");
    ASSERT_EQ(python->entries.size(), 4u);
    const std::vector<std::string> names = {"Paket · İ/conversations/001-Başlık.md",
                                            "Paket · İ/empty.json", "Paket · İ/big.txt",
                                            "Paket · İ/raw.bin"};
    for (std::size_t i = 0; i < names.size(); ++i) {
        const auto& entry = python->entries[i];
        EXPECT_EQ(entry.name, names[i]);
        EXPECT_EQ(entry.flags, 0x0800);
        EXPECT_EQ(entry.method, i == 3 ? 0 : 8);
        EXPECT_EQ(entry.date, (std::vector<std::int64_t>{1980, 1, 1, 0, 0, 0}));
    }
    EXPECT_EQ(python->entries[0].data, "\xEF\xBB\xBF# Başlık\r\n");
    EXPECT_EQ(python->entries[1].data, "");
    EXPECT_EQ(python->entries[2].data, big);
    EXPECT_EQ(python->entries[3].data, std::string("\0\1\2", 3));

    const auto unzip = test::test_zip_with_unzip(path);
    if (!unzip) GTEST_SKIP() << test::client_missing_message("unzip");
    EXPECT_EQ(unzip->exit_code, 0) << unzip->out << unzip->err;
    EXPECT_NE(unzip->out.find("No errors detected"), std::string::npos) << unzip->out;
}

TEST(ZipWriter, TheProgramsStrictReaderAcceptsWhatItWrites) {
    ZipWriter archive;
    // This is 5 MiB of text (5 << 20 bytes), so the entry limit is raised to 8 MiB to make the
    // reader accept it.
    const std::string big = prose(5 << 20, 4);
    archive.add("a/İçerik.md", "Merhaba\r\n");
    archive.add("a/big.txt", big);
    archive.add("a/empty", "", Method::stored);
    const std::string bytes = archive.bytes();
    Limits limits;
    limits.max_entry_bytes = 8 << 20;
    auto opened = Archive::open(bytes, Policy::strict(limits));
    ASSERT_TRUE(opened.ok());
    Archive& read = opened.value();
    ASSERT_EQ(read.entries().size(), 3u);
    EXPECT_EQ(read.read(*read.find("a/İçerik.md")).value(), "Merhaba\r\n");
    EXPECT_EQ(read.read(*read.find("a/big.txt")).value(), big);
    EXPECT_EQ(read.read(*read.find("a/empty")).value(), "");
}

// Output must be deterministic: two writers given the same entry must produce identical bytes.
TEST(ZipWriter, SameEntriesGiveTheSameBytesAndSharedDataIsCompressedOnce) {
    const std::string text = prose(50000, 2);
    ZipWriter first;
    ZipWriter second;
    first.add("a/x.md", text);
    second.add("a/x.md", text);
    EXPECT_EQ(first.bytes(), second.bytes());

    // One compression, two archives, two names: the data is the same object.
    auto data = std::make_shared<const EntryData>(make_entry_data(text));
    ZipWriter a;
    ZipWriter b;
    a.add("one/x.md", data);
    b.add("two/x.md", data);
    a.add("one/y.md", data);
    // There are four owners: the local pointer plus one reference kept by each of the three add
    // calls. Writer a holds the same data under two names and counts it as two entries.
    EXPECT_EQ(data.use_count(), 4);
    EXPECT_EQ(a.entry_count(), 2u);
    // The shared data holds raw Deflate bytes and the CRC-32 of the uncompressed text, both
    // checked here against zlib's own routines.
    EXPECT_EQ(inflate_raw(data->bytes, text.size()), text);
    EXPECT_EQ(data->crc32,
              static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(text.data()),
                                               static_cast<uInt>(text.size()))));
}

TEST(ZipWriter, LargeDataIsCompressedInBlocksIntoOneValidStream) {
    // Above the block threshold, with content that differs from block to
    // block and a window that reaches back across block edges.
    const std::string text = prose(5 << 20, 3) + std::string(100000, 'x');
    const EntryData once = make_entry_data(text);
    const EntryData again = make_entry_data(text);
    // Splitting into blocks must not make the output vary between runs.
    EXPECT_EQ(once.bytes, again.bytes);
    EXPECT_EQ(once.size, text.size());
    // Requiring at least halving shows the blocks really are compressed.
    EXPECT_LT(once.bytes.size(), text.size() / 2);
    // A single inflate call reaching stream end shows that the blocks join into one stream, not
    // several.
    EXPECT_EQ(inflate_raw(once.bytes, text.size()), text);
    // crc32_z takes a size_t length, so the whole text is summed without the uInt cast used
    // elsewhere.
    EXPECT_EQ(once.crc32, static_cast<std::uint32_t>(crc32_z(
                              0, reinterpret_cast<const Bytef*>(text.data()), text.size())));
}

// Every bad name must throw ValueError without being added, which the final count of one proves.
// The list covers empty, absolute, doubled or trailing slash, dot segments, backslash, drive
// prefix, NUL, control character, invalid UTF-8 and a repeat of an existing name.
TEST(ZipWriter, RefusesNamesThatAreNoRelativePathsAndRepeats) {
    ZipWriter archive;
    archive.add("ok/name.txt", "x", Method::stored);
    for (const std::string& bad : std::vector<std::string>{
             "", "/abs.txt", "a//b.txt", "a/", "../up.txt", "a/../b.txt", "./a.txt", "a\\b.txt",
             "C:x.txt", std::string("nul\0byte", 8), "tab\tname", "bad\xC3(utf8", "ok/name.txt"}) {
        EXPECT_THROW(archive.add(bad, "x", Method::stored), ValueError) << bad;
    }
    EXPECT_EQ(archive.entry_count(), 1u);
}

// 65535 is the largest count the end record's 16-bit fields hold. The error text must name that
// limit, and the count must stay at it.
TEST(ZipWriter, RefusesMoreEntriesThanTheFormatCounts) {
    ZipWriter archive;
    // One shared, empty, stored data object keeps the 65535 adds cheap.
    auto empty = std::make_shared<const EntryData>(make_entry_data("", Method::stored));
    for (std::size_t i = 0; i < 65535; ++i) archive.add(std::to_string(i), empty);
    try {
        archive.add("one-too-many", empty);
        FAIL() << "no error";
    } catch (const ValueError& e) {
        EXPECT_NE(std::string(e.what()).find("65535"), std::string::npos);
    }
    EXPECT_EQ(archive.entry_count(), 65535u);
}

// The target first holds other bytes so that replacement is visible. Afterwards the folder must
// hold exactly one entry, so no temporary file is left behind.
TEST(ZipWriter, WritingReplacesTheFileAndLeavesNoTemporary) {
    test::TempDir dir;
    const stdfs::path path = dir.write("out.zip", "old content");
    ZipWriter archive;
    archive.add("x.txt", "new", Method::stored);
    archive.write_file(path);
    EXPECT_EQ(test::read_bytes(path), archive.bytes());
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& e : stdfs::directory_iterator(dir.path())) ++entries;
    EXPECT_EQ(entries, 1u);
}

}  // namespace
}  // namespace qv::zip
