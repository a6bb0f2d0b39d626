/*
 * Checks the two cell converters of the export code: csv_cell, whose output is never shortened,
 * and cell, which also caps text at EXCEL_MAX_CELL code points. Both turn text that a spreadsheet
 * would start as a formula into literal text with a leading apostrophe. Their second argument
 * turns secret masking on, and masking is applied before that check.
 */
#include "export/cells.h"

#include <gtest/gtest.h>

#include <string>

#include "core/text/unicode.h"

namespace qv::exports {
namespace {

TEST(Cells, TextsThatSpreadsheetsWouldRunAsFormulasGetAnApostrophe) {
    struct Case {
        std::string text;
        std::string cell;
    };
    // Only a first character of =, +, -, @, tab or carriage return triggers the apostrophe. A
    // leading space or newline, the empty text and plain words come back unchanged.
    for (const Case& c : std::vector<Case>{{"=1+2", "'=1+2"},
                                           {"+90 555", "'+90 555"},
                                           {"-x", "'-x"},
                                           {"@SUM(A1)", "'@SUM(A1)"},
                                           {"\t=cmd", "'\t=cmd"},
                                           {"\r=cmd", "'\r=cmd"},
                                           {" =1+2", " =1+2"},
                                           {"\n=1", "\n=1"},
                                           {"", ""},
                                           {"Merhaba", "Merhaba"}}) {
        EXPECT_EQ(csv_cell(c.text, false), c.cell) << c.text;
        EXPECT_EQ(cell(c.text, false), c.cell) << c.text;
    }
    // Masking comes first: the masked text is what is tested.
    EXPECT_EQ(csv_cell("=password: hunter2hunter2", true), "'=password: [MASKELENDİ:SECRET]");
    // With masking on, a text that matches as a whole becomes the marker alone, which starts with
    // '[' and so takes no apostrophe.
    EXPECT_EQ(csv_cell("sk-proj-ABCDEFGHIJKLMNOPQRSTUV", true), "[MASKELENDİ:OPENAI_KEY]");
    EXPECT_EQ(csv_cell("sk-proj-ABCDEFGHIJKLMNOPQRSTUV", false), "sk-proj-ABCDEFGHIJKLMNOPQRSTUV");
}

TEST(Cells, NumbersAndBooleansPassOtherValuesBecomeText) {
    EXPECT_EQ(csv_cell(json::Value(), true), json::Value(""));
    EXPECT_EQ(csv_cell(json::Value(true), true), json::Value(true));
    EXPECT_EQ(csv_cell(json::Value(-3), true), json::Value(-3));
    EXPECT_EQ(csv_cell(json::Value(2.5), true), json::Value(2.5));
    // Only text is checked for formula starts, so the text "-5" is prefixed while the number -3
    // passes as is. Arrays and objects become one-line JSON; the object's JSON starts with '{', so
    // its inner "=x" is left alone.
    EXPECT_EQ(csv_cell(json::Value("-5"), true), json::Value("'-5"));
    EXPECT_EQ(csv_cell(json::Value(json::Array{1, "a"}), true), json::Value("[1,\"a\"]"));
    EXPECT_EQ(cell(json::Value(json::Object{{"k", "=x"}}), false), json::Value("{\"k\":\"=x\"}"));
}

TEST(Cells, ExcelCellsAreCutAtTheLimitCsvCellsNever) {
    std::string long_text;
    for (std::size_t i = 0; i < EXCEL_MAX_CELL + 100; ++i) long_text += "ğ";
    const std::string cut = cell(long_text, false);
    // The cut keeps EXCEL_MAX_CELL - 16 code points and appends a 14-code-point marker (newline,
    // ellipsis, twelve-character bracket), so the result is EXCEL_MAX_CELL - 2 code points.
    // Counting is by code point, so the two-byte letters are never split.
    EXPECT_EQ(cut, std::string(text::prefix_code_points(long_text, EXCEL_MAX_CELL - 16)) +
                       "\n…[kısaltıldı]");
    EXPECT_LE(text::code_point_length(cut), EXCEL_MAX_CELL);
    EXPECT_EQ(csv_cell(long_text, false), long_text);

    // The limit is inclusive: exactly EXCEL_MAX_CELL characters stay whole and one more is cut.
    // With ASCII, bytes equal code points, so the size is the kept prefix plus the marker's bytes.
    const std::string exact(EXCEL_MAX_CELL, 'a');
    EXPECT_EQ(cell(exact, false), exact);
    EXPECT_EQ(cell(json::Value(exact + "a"), false).as_text().size(),
              EXCEL_MAX_CELL - 16 + std::string("\n…[kısaltıldı]").size());
}

}  // namespace
}  // namespace qv::exports
