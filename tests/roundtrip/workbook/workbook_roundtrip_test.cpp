/*
 * Tests that writing a document and reading it back gives the same document, for the sample
 * document and for an empty one, and that the hidden __Quenvarro sheet stores the SHA-256 of the
 * document's canonical JSON. The written bytes are checked through the editor's sheet, row and
 * cell lookups.
 */
#include <gtest/gtest.h>

#include "core/ids/ids.h"
#include "core/json/write.h"
#include "roundtrip/workbook/sample_document.h"
#include "roundtrip/workbook/workbook_codec.h"
#include "roundtrip/workbook/workbook_editor.h"
#include "roundtrip/workbook/workbook_error.h"
#include "support/test_support.h"

namespace qv::roundtrip {
namespace {

TEST(WorkbookRoundTrip, AnUneditedWorkbookReadsBackToTheSameDocument) {
    const RoundTripDocument document = test::sample_document();
    RoundTripWorkbookCodec codec;
    const std::string bytes = codec.write_bytes(document);
    const RoundTripDocument back = codec.read_bytes(bytes);
    // Comparing canonical JSON reports any difference as text; operator== then compares the
    // documents themselves.
    EXPECT_EQ(json::write_canonical(back.to_dict()), json::write_canonical(document.to_dict()));
    EXPECT_EQ(back, document);
}

// With no records the six data sheets hold only their header row, while Instructions and
// __Quenvarro still get their fixed rows, and the empty document still reads back equal.
TEST(WorkbookRoundTrip, AnEmptyDocumentGivesHeadersAndANineRowBaseline) {
    RoundTripDocument document;
    document.document_id = "empty";
    document.generated_at = "2024-01-01T00:00:00+00:00";
    RoundTripWorkbookCodec codec;
    const std::string bytes = codec.write_bytes(document);
    test::WorkbookEditor editor(bytes);
    for (const std::string_view sheet :
         {"Conversations", "Messages", "Tools", "Transfers", "Metadata", "LongText"}) {
        EXPECT_EQ(editor.sheet(sheet).rows.size(), 1u) << sheet;
    }
    EXPECT_EQ(editor.sheet("Instructions").rows.size(), 7u);
    EXPECT_EQ(editor.sheet("__Quenvarro").rows.size(), 10u);
    EXPECT_EQ(editor.sheet("__Quenvarro").state, "hidden");
    EXPECT_EQ(codec.read_bytes(bytes), document);
}

TEST(WorkbookRoundTrip, TheBaselineDigestIsTheDigestOfTheCanonicalJson) {
    const RoundTripDocument document = test::sample_document();
    const std::string bytes = RoundTripWorkbookCodec().write_bytes(document);
    test::WorkbookEditor editor(bytes);
    // The digest row is looked up by its key column rather than by a fixed row number.
    const std::uint32_t row = editor.find_row("__Quenvarro", "key", "baseline_sha256");
    EXPECT_EQ(editor.cell("__Quenvarro", row, "value").text,
              sha256_hex(json::write_canonical(document.to_dict())));
}

}  // namespace
}  // namespace qv::roundtrip
