#include "roundtrip/workbook/workbook_writer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "core/ids/ids.h"
#include "roundtrip/workbook/cell_text.h"
#include "roundtrip/workbook/sample_document.h"
#include "roundtrip/workbook/workbook_codec.h"
#include "roundtrip/workbook/workbook_editor.h"
#include "roundtrip/workbook/workbook_error.h"
#include "support/test_support.h"

namespace qv::roundtrip {
namespace {

namespace stdfs = std::filesystem;

// The bytes that matter, not only a round trip: a writer and a reader wrong
// the same way would pass one.
TEST(WorkbookWriter, TextCellsAreStringsWithBothEscapesApplied) {
    const std::string bytes = write_workbook_bytes(test::sample_document());
    const std::string conversations = test::member(bytes, "xl/worksheets/sheet2.xml");
    // A title that looks like a formula is a string cell.
    EXPECT_NE(conversations.find("<c r=\"E2\" t=\"inlineStr\"><is><t>=SUM(A1:A2)"),
              std::string::npos);
    EXPECT_EQ(conversations.find("<f>"), std::string::npos);
    const std::string messages = test::member(bytes, "xl/worksheets/sheet3.xml");
    // A literal _x0041_ is protected, CR is our escape, U+FFFE is escaped.
    EXPECT_NE(messages.find("FF _x005F_x0041_ ok"), std::string::npos);
    EXPECT_NE(messages.find("line one\xee\x80\x80"
                            "0D\nline two"),
              std::string::npos);
    EXPECT_NE(messages.find("\xee\x80\x80"
                            "FE"),
              std::string::npos);
    EXPECT_EQ(messages.find("\xef\xbf\xbe"), std::string::npos);
}

// Spreadsheet programs keep 15 significant digits; more would change.
TEST(WorkbookWriter, WholeNumbersBeyondFifteenDigitsAreTextCells) {
    const std::string bytes = write_workbook_bytes(test::sample_document());
    test::WorkbookEditor editor(bytes);
    const auto& count = editor.cell("Transfers", 2, "conversation_count");
    EXPECT_EQ(count.type, CellType::text);
    EXPECT_EQ(count.text, "12345678901234567");
    EXPECT_EQ(editor.cell("Tools", 2, "confidence").type, CellType::integer);
    EXPECT_EQ(RoundTripWorkbookCodec().read_bytes(bytes).transfers[0].conversation_count,
              12345678901234567);
}

TEST(WorkbookWriter, AHundredThousandCharacterMessageGoesToFourChunks) {
    RoundTripDocument document = test::sample_document();
    document.conversations[1].messages[0].content = std::string(100000, 'x');
    const std::string bytes = write_workbook_bytes(document);
    test::WorkbookEditor editor(bytes);
    const auto& content = editor.cell("Messages", 5, "content");
    EXPECT_EQ(content.text, std::string(LONGTEXT_PREFIX) + sha256_hex(std::string(100000, 'x')));
    std::size_t chunks = 0;
    for (std::size_t r = 1; r < editor.sheet("LongText").rows.size(); ++r) {
        if (editor.cell("LongText", static_cast<std::uint32_t>(r + 1), "field").text == "content") {
            ++chunks;
            EXPECT_EQ(
                editor.cell("LongText", static_cast<std::uint32_t>(r + 1), "chunk_count").integer,
                4);
        }
    }
    EXPECT_EQ(chunks, 4u);
    EXPECT_EQ(RoundTripWorkbookCodec().read_bytes(bytes), document);
}

// A baseline of many U+E000 escapes to three times its length: chunks are
// cut on what the cell holds, or the library drops the cell and every
// later import fails its digest.
TEST(WorkbookWriter, BaselineChunksFitTheirCellsOnceEscaped) {
    RoundTripDocument document = test::sample_document();
    std::string sentinels;
    for (int i = 0; i < 40000; ++i) sentinels += "\xee\x80\x80";
    document.conversations[0].messages[0].content = sentinels;
    const std::string bytes = write_workbook_bytes(document);
    test::WorkbookEditor editor(bytes);
    const auto& rows = editor.sheet("__Quenvarro").rows;
    for (std::size_t r = 9; r < rows.size(); ++r) {
        EXPECT_LE(utf16_units(rows[r][1].text), MAX_CELL_UTF16_UNITS) << "row " << r + 1;
    }
    EXPECT_EQ(RoundTripWorkbookCodec().read_bytes(bytes), document);
}

TEST(WorkbookWriter, ReportsProgressUpToTheEnd) {
    std::vector<std::pair<double, std::string>> seen;
    (void)write_workbook_bytes(test::sample_document(), [&](double f, std::string_view label) {
        seen.emplace_back(f, std::string(label));
    });
    ASSERT_GE(seen.size(), 3u);
    EXPECT_EQ(seen.front().second, "Mesajlar yazılıyor…");
    EXPECT_EQ(seen[seen.size() - 2],
              (std::pair<double, std::string>{0.97, "Çalışma kitabı kaydediliyor…"}));
    EXPECT_EQ(seen.back(), (std::pair<double, std::string>{1.0, "Çalışma kitabı hazır"}));
    for (std::size_t i = 1; i < seen.size(); ++i) EXPECT_GE(seen[i].first, seen[i - 1].first);
}

// The save goes to a temporary file beside the target and replaces it only
// when complete: a failed save leaves the previous workbook as it was.
TEST(WorkbookWriter, AFailedSaveLeavesThePreviousWorkbook) {
    test::TempDir dir;
    const stdfs::path target = dir / "sub" / "export.xlsx";
    const RoundTripDocument document = test::sample_document();
    EXPECT_EQ(write_workbook(document, target), target);
    const std::string before = test::read_bytes(target);

    RoundTripDocument broken = document;
    // A uid is written directly; one longer than a cell cannot be written.
    broken.transfers[0].record_uid = std::string(40000, 'u');
    try {
        (void)write_workbook(broken, target);
        ADD_FAILURE() << "saved";
    } catch (const RoundTripWorkbookError& e) {
        EXPECT_EQ(e.code(), "WORKBOOK_WRITE_FAILED");
        EXPECT_EQ(e.sheet(), "Transfers");
        EXPECT_EQ(e.cell(), "A2");
    }
    EXPECT_EQ(test::read_bytes(target), before);
    std::size_t files = 0;
    for (const auto& entry : stdfs::directory_iterator(target.parent_path())) {
        (void)entry;
        ++files;
    }
    EXPECT_EQ(files, 1u);
    EXPECT_EQ(RoundTripWorkbookCodec().read(target), document);
}

TEST(WorkbookWriter, BytesComeThroughAPrivateFileThatIsRemoved) {
    // The temporary folder of this test alone: other programs (and other
    // tests running at the same time) come and go in the shared one.
    test::TempDir dir;
    const char* previous = std::getenv("TMPDIR");
    const std::string saved = previous ? previous : "";
    ::setenv("TMPDIR", dir.path().c_str(), 1);
    struct Restore {
        bool had;
        std::string value;
        ~Restore() {
            if (had)
                ::setenv("TMPDIR", value.c_str(), 1);
            else
                ::unsetenv("TMPDIR");
        }
    } restore{previous != nullptr, saved};
    ASSERT_EQ(stdfs::temp_directory_path(), dir.path());

    const RoundTripDocument document = test::sample_document();
    const std::string a = write_workbook_bytes(document);
    EXPECT_TRUE(stdfs::is_empty(dir.path()));
    // The same document gives the same bytes.
    EXPECT_EQ(write_workbook_bytes(document), a);
    EXPECT_TRUE(stdfs::is_empty(dir.path()));
}

}  // namespace
}  // namespace qv::roundtrip
