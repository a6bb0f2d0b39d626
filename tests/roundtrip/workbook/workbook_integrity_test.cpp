/*
 * Writes one workbook from a sample document whose second conversation starts with a
 * 65,000-character message, then checks that reading refuses edited LongText chunk rows and
 * __Quenvarro baseline rows with a specific error. Each case opens a fresh WorkbookEditor on the
 * cached bytes, applies one edit, saves and reads, and refusal() turns the outcome into either
 * "accepted" or the error text, so each case table compares strings. The first test pins the
 * layout the cases rely on: which rows hold the chunks, their indices and the row of a baseline
 * chunk key.
 */
#include <gtest/gtest.h>

#include <functional>

#include "roundtrip/workbook/sample_document.h"
#include "roundtrip/workbook/workbook_codec.h"
#include "roundtrip/workbook/workbook_editor.h"
#include "roundtrip/workbook/workbook_error.h"

namespace qv::roundtrip {
namespace {

using test::WorkbookEditor;
using Edit = std::function<void(WorkbookEditor&)>;

// A message of 65,000 characters: three LongText chunks, and a baseline of
// three chunks.
RoundTripDocument long_document() {
    RoundTripDocument d = test::sample_document();
    std::string content;
    // 6,500 copies of ten digits give 6,500 × 10 = 65,000 characters.
    for (int i = 0; i < 6500; ++i) content += "0123456789";
    // This is the message whose reference cell the tests below address as row 5, column content,
    // of Messages.
    d.conversations[1].messages[0].content = content;
    return d;
}

// Function-local static: the document is written once per process, and every test starts from the
// same bytes.
const std::string& written() {
    static const std::string bytes = RoundTripWorkbookCodec().write_bytes(long_document());
    return bytes;
}

// The edit runs outside the try, so an editor failure such as an unknown header fails the test
// instead of being reported as a refusal; only RoundTripWorkbookError is caught.
std::string refusal(const Edit& edit) {
    WorkbookEditor editor(written());
    edit(editor);
    try {
        (void)RoundTripWorkbookCodec().read_bytes(editor.save());
        return "accepted";
    } catch (const RoundTripWorkbookError& e) {
        return e.what();
    }
}

// Rows 2, 3 and 4 of LongText hold the three chunks of the message.
constexpr std::uint32_t FIRST_CHUNK = 2;

// Chunk rows carry field content and chunk_index 0, 1 and 2 in rows 2, 3 and 4, and a save through
// the editor with no edits reads back equal to the document, so the refusals below come from the
// edits alone.
TEST(WorkbookIntegrity, TheLongTextOfAMessageIsThreeChunks) {
    WorkbookEditor editor(written());
    for (std::uint32_t row = FIRST_CHUNK; row < FIRST_CHUNK + 3; ++row) {
        EXPECT_EQ(editor.cell("LongText", row, "field").text, "content");
        EXPECT_EQ(editor.cell("LongText", row, "chunk_index").integer, row - FIRST_CHUNK);
    }
    // The second baseline chunk key sits in row 12 of __Quenvarro.
    EXPECT_EQ(editor.find_row("__Quenvarro", "key", "baseline_json:000002"), 12u);
    EXPECT_EQ(RoundTripWorkbookCodec().read_bytes(editor.save()), long_document());
}

TEST(WorkbookIntegrity, LongTextsMustStayConsistent) {
    struct Case {
        const char* what;
        Edit edit;
        std::string expected;
    };
    // The expected texts show which check fires: removing the middle chunk leaves indices 0 and 2
    // and is reported out of order, while removing the last leaves 0 and 1 and is reported
    // missing.
    const std::vector<Case> cases = {
        {"chunk text edited",
         [](WorkbookEditor& e) { e.set("LongText", FIRST_CHUNK, "text", "changed"); },
         "LONGTEXT_BAD_HASH: LongText: Long-text integrity check failed"},
        {"chunks swapped",
         [](WorkbookEditor& e) {
             auto& rows = e.sheet("LongText").rows;
             // Index 1 is row 2 and index 2 is row 3, so chunks 0 and 1 trade places and the sheet
             // reads indices 1, 0, 2.
             std::swap(rows[FIRST_CHUNK - 1], rows[FIRST_CHUNK]);
         },
         "LONGTEXT_OUT_OF_ORDER: LongText: Long-text chunks are missing or out of order"},
        {"last chunk removed", [](WorkbookEditor& e) { e.remove_row("LongText", FIRST_CHUNK + 2); },
         "LONGTEXT_MISSING_CHUNK: LongText: Long-text chunks are missing or out of order"},
        {"middle chunk removed",
         [](WorkbookEditor& e) { e.remove_row("LongText", FIRST_CHUNK + 1); },
         "LONGTEXT_OUT_OF_ORDER: LongText: Long-text chunks are missing or out of order"},
        {"an index twice",
         [](WorkbookEditor& e) { e.set_number("LongText", FIRST_CHUNK + 1, "chunk_index", 0); },
         "LONGTEXT_DUPLICATE_CHUNK: LongText: Duplicate long-text chunk"},
        {"counts differ",
         [](WorkbookEditor& e) { e.set_number("LongText", FIRST_CHUNK, "chunk_count", 4); },
         "LONGTEXT_COUNT_MISMATCH: LongText: Long-text chunk counts disagree"},
        {"digests differ",
         [](WorkbookEditor& e) { e.set("LongText", FIRST_CHUNK, "sha256", std::string(64, '0')); },
         "LONGTEXT_HASH_MISMATCH: LongText: Long-text chunk hashes disagree"},
        {"reference altered",
         [](WorkbookEditor& e) {
             auto& text = e.cell("Messages", 5, "content").text;
             // Swapping the final character between '0' and '1' changes it whatever it was,
             // breaking the reference's own check while every chunk stays intact.
             text.back() = text.back() == '0' ? '1' : '0';
         },
         "LONGTEXT_BAD_REFERENCE: Messages!G5: Long-text reference integrity check failed"},
        {"chunks gone",
         [](WorkbookEditor& e) {
             // Each removal moves the next chunk up into row 2, so three removals at the same row
             // delete all three chunks and leave the reference with nothing to point at.
             for (int i = 0; i < 3; ++i) e.remove_row("LongText", FIRST_CHUNK);
         },
         "LONGTEXT_MISSING_CHUNK: Messages!G5: Long-text reference has no chunks"},
        {"a chunk over the cell limit",
         [](WorkbookEditor& e) { e.set("LongText", FIRST_CHUNK, "text", std::string(30001, 'x')); },
         "LONGTEXT_CHUNK_TOO_LARGE: LongText!G2: Long-text chunk exceeds the cell limit"},
    };
    for (const Case& c : cases) {
        // The case label is printed with any mismatch so the failing entry of the table can be
        // found.
        EXPECT_EQ(refusal(c.edit), c.expected) << c.what;
    }
}

// Plain text typed over the reference cell is taken as the new content rather than checked as a
// reference.
TEST(WorkbookIntegrity, AShortTextTypedOverAReferenceReplacesTheValue) {
    WorkbookEditor editor(written());
    editor.set("Messages", 5, "content", "short now");
    const RoundTripDocument d = RoundTripWorkbookCodec().read_bytes(editor.save());
    EXPECT_EQ(d.conversations[1].messages[0].content, "short now");
}

TEST(WorkbookIntegrity, TheBaselineCannotBeEdited) {
    // Finds a baseline row by its key column, inside each edit, so the row number comes from that
    // editor's own copy.
    const auto baseline_row = [](WorkbookEditor& e, std::string_view key) {
        return e.find_row("__Quenvarro", "key", key);
    };
    struct Case {
        const char* what;
        Edit edit;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"one character of a chunk",
         [&](WorkbookEditor& e) {
             auto& text =
                 e.cell("__Quenvarro", baseline_row(e, "baseline_json:000001"), "value").text;
             // Flipping character 100 between '7' and '8' always changes it and needs the chunk
             // value to hold at least 101 characters.
             text[100] = text[100] == '7' ? '8' : '7';
         },
         "BASELINE_HASH_MISMATCH: __Quenvarro: Baseline integrity check failed"},
        {"a chunk row removed",
         [&](WorkbookEditor& e) {
             e.remove_row("__Quenvarro", baseline_row(e, "baseline_json:000001"));
         },
         "BASELINE_CHUNKS_INVALID: __Quenvarro: Baseline chunks are incomplete"},
        {"the digest row removed",
         [&](WorkbookEditor& e) {
             e.remove_row("__Quenvarro", baseline_row(e, "baseline_sha256"));
         },
         "BASELINE_MISSING: __Quenvarro: Baseline metadata is incomplete"},
        {"a key twice",
         [&](WorkbookEditor& e) {
             // Renaming the redacted row's key to lossy leaves two rows with that key; the error
             // names cell A7.
             e.set("__Quenvarro", baseline_row(e, "redacted"), "key", "lossy");
         },
         "DUPLICATE_BASELINE_KEY: __Quenvarro!A7: Duplicate baseline key"},
        {"another document id",
         [&](WorkbookEditor& e) {
             e.set("__Quenvarro", baseline_row(e, "document_id"), "value", "x");
         },
         "BASELINE_METADATA_MISMATCH: __Quenvarro!B4: Baseline metadata does not match canonical "
         "JSON"},
        {"another schema",
         [&](WorkbookEditor& e) {
             // Only the schema value changes; this refusal names the sheet but no cell.
             e.set("__Quenvarro", baseline_row(e, "workbook_schema"), "value", "v0");
         },
         "WORKBOOK_SCHEMA_MISMATCH: __Quenvarro: Unsupported workbook schema"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(refusal(c.edit), c.expected) << c.what;
    }
}

}  // namespace
}  // namespace qv::roundtrip
