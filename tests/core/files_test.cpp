/*
 * Reads and writes real files in a temporary folder to test the whole-file reader and the atomic
 * writer. Reads are checked against the size limit, the zero padding appended after the bytes, a
 * missing file and an empty one. Writes are checked with a producer that hands bytes to a sink in
 * pieces, and with one that throws partway.
 */
#include "core/fs/files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>
#include <string>

#include "support/test_support.h"

namespace qv::fs {
namespace {

namespace stdfs = std::filesystem;

// Counts only the entries directly inside dir, without recursing, so a temporary file left beside
// the target would show up in the count.
std::size_t entries_in(const stdfs::path& dir) {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& entry : stdfs::directory_iterator(dir)) ++n;
    return n;
}

TEST(ReadFile, WholeFilesWithinTheLimitAndPaddingAfterThem) {
    test::TempDir dir;
    const auto path = dir.write("a.json", "{\"k\": 1}");
    EXPECT_EQ(read_file(path, 100).value(), "{\"k\": 1}");
    // The 8 text bytes plus 4 zero bytes make 12. The length must be passed to std::string because
    // the literal holds NUL bytes.
    EXPECT_EQ(read_file_padded(path, 100, 4).value(), std::string("{\"k\": 1}\0\0\0\0", 12));
    // The text is 8 bytes, so a limit of 7 refuses it, and the padded read refuses it as well.
    EXPECT_FALSE(read_file(path, 7).ok());
    EXPECT_FALSE(read_file_padded(path, 7, 64).ok());
    EXPECT_FALSE(read_file(dir / "missing", 100).ok());
    // An empty file still gets its padding: 0 bytes plus 2 zeros.
    EXPECT_EQ(read_file_padded(dir.write("empty", ""), 100, 2).value(), std::string(2, '\0'));
}

TEST(WriteFileAtomic, PiecesAreWrittenInOrderOrNotAtAll) {
    test::TempDir dir;
    const auto target = dir.write("out.json", "old");
    write_file_atomic(target, [](const ByteSink& sink) {
        sink("{\"a\": ");
        sink("");
        // The empty piece must add nothing, and the large piece must arrive whole and after the
        // first one.
        sink(std::string(100000, 'x').insert(0, 1, '"') + "\"}");
    });
    EXPECT_EQ(test::read_bytes(target), "{\"a\": \"" + std::string(100000, 'x') + "\"}");

    // A producer that fails halfway leaves the old file and no temporary one.
    EXPECT_THROW(write_file_atomic(target,
                                   [](const ByteSink& sink) {
                                       sink("partial");
                                       throw std::runtime_error("producer failed");
                                   }),
                 std::runtime_error);
    // The first 7 bytes differ from "partial", so the target still holds the earlier successful
    // write.
    EXPECT_EQ(test::read_bytes(target).substr(0, 7), "{\"a\": \"");
    // One entry is out.json itself: the failed write left no temporary file in the folder.
    EXPECT_EQ(entries_in(dir.path()), 1u);
}

}  // namespace
}  // namespace qv::fs
