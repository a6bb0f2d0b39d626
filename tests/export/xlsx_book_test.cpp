// The XLSX library's pitfalls, each checked on the XML it writes.
#include "export/xlsx_book.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

#include "core/text/unicode.h"
#include "export/cells.h"
#include "export/report_styles.h"
#include "export/xlsx_inspection.h"
#include "support/test_support.h"

namespace qv::exports {
namespace {

namespace stdfs = std::filesystem;

// Used both as the header cells and as the table's column names, so the two must agree for table()
// to accept them.
constexpr std::array<std::string_view, 2> HEADERS = {"Başlık", "Adet"};

// Counts matches, overlapping ones included, because each search restarts one byte after the
// previous match.
std::size_t count_of(const std::string& text, std::string_view piece) {
    std::size_t n = 0;
    for (std::size_t at = text.find(piece); at != std::string::npos;
         at = text.find(piece, at + 1)) {
        ++n;
    }
    return n;
}

TEST(XlsxBook, TablesKeepTheirStyledHeadersAndMergedNumbersStayNumbers) {
    test::TempDir dir;
    const stdfs::path path = dir / "a.xlsx";
    {
        // The book lives in this block, which ends after save() and before the saved package is
        // read back.
        XlsxBook book(path);
        const ReportStyles styles = add_report_styles(book);
        XlsxSheet sheet = book.add_sheet("Sayfa");
        // Header cells are written first; the table then names its columns from the same texts.
        sheet.texts(0, HEADERS, styles.header);
        sheet.text(1, 0, "bir", styles.body);
        sheet.number(1, 1, 7, styles.body);
        // Ranges are {first row, first column, last row, last column}, zero-based, as the merge
        // below turning {3, 0, 4, 1} into A4:B5 shows; this table spans A1:B2.
        sheet.table("Tablo", 2, {0, 0, 1, 1}, HEADERS, styles.header);
        // The merged value must stay a number in the sheet XML, not turn into a shared string.
        sheet.merged_number({3, 0, 4, 1}, 42, styles.kpi_value);
        // Refused rather than written with "Column1…" headers.
        EXPECT_THROW(sheet.table("Eksik", 2, {6, 0, 7, 1}, HEADERS, nullptr), ExcelExportError);
        // A range three columns wide against two header names is refused too.
        EXPECT_THROW(sheet.table("Eksik", 2, {6, 0, 7, 2}, HEADERS, styles.header),
                     ExcelExportError);
        book.save();
    }
    const std::string table = test::workbook_part(path, "xl/tables/table1.xml");
    EXPECT_NE(table.find(R"(<tableColumn id="1" name="Başlık")"), std::string::npos) << table;
    EXPECT_NE(table.find(R"(<tableColumn id="2" name="Adet")"), std::string::npos);
    EXPECT_EQ(table.find("Column1"), std::string::npos);
    const std::string sheet = test::workbook_part(path, "xl/worksheets/sheet1.xml");
    // Header cells are shared strings 0 and 1 in the header style, which
    // is not the default one.
    EXPECT_NE(sheet.find(R"(<c r="A1" s="1" t="s"><v>0</v></c>)"), std::string::npos) << sheet;
    EXPECT_NE(sheet.find(R"(<c r="B1" s="1" t="s"><v>1</v></c>)"), std::string::npos);
    EXPECT_NE(sheet.find(R"(<mergeCell ref="A4:B5"/>)"), std::string::npos);
    // Cuts out the A4 cell's XML up to its closing tag so the type attribute and value are checked
    // on that cell alone.
    const std::size_t a4 = sheet.find(R"(<c r="A4")");
    ASSERT_NE(a4, std::string::npos);
    const std::string number_cell = sheet.substr(a4, sheet.find("</c>", a4) - a4);
    EXPECT_EQ(number_cell.find("t=\"s\""), std::string::npos) << number_cell;
    EXPECT_NE(number_cell.find("<v>42</v>"), std::string::npos) << number_cell;
}

TEST(XlsxBook, TextsReachCellsAsWrittenAndLongOnesAreCutNotLost) {
    std::string emoji;
    for (int i = 0; i < 20000; ++i) emoji += "😀";  // 40,000 UTF-16 units
    std::string escapes;
    for (int i = 0; i < 5000; ++i) escapes += "_x0041_";  // 35,000 characters
    // What openpyxl shows: it reads our own escapes of "_x" literally
    // wrong, so those are checked on the XML here and shown by LibreOffice
    // in the clients test.
    struct Case {
        std::string text;
        std::string shown;
    };
    // Each case pairs an input with what openpyxl should read: the NUL and each of the four
    // invalid bytes come back as the same three-byte sequence, while newline and tab pass through.
    const std::vector<Case> cases = {
        {std::string("ön\0son", 7), "ön\xEF\xBF\xBDson"},
        {"bozuk \xFF\xED\xA0\x80 metin",
         "bozuk \xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD metin"},
        {"satır\nsonu\ttab", "satır\nsonu\ttab"},
    };
    // Text that already has the _xHHHH_ escape form gets its leading underscore escaped as
    // _x005F_, so a reader turns it back into the literal text.
    EXPECT_EQ(xlsx_text("a_x0041_b"), "a_x005F_x0041_b");
    // Only complete escapes are guarded: an existing _x005F_ is escaped again, while the
    // incomplete _x12 is left as it is.
    EXPECT_EQ(xlsx_text("_x005F_ _x12"), "_x005F_x005F_ _x12");
    // The library accepts the cut texts: they are within its limit too.
    const std::string cut_emoji = xlsx_text(emoji);
    // Emoji are two UTF-16 units each, so this text is cut by UTF-16 length and the escapes text
    // by code points; both end in CELL_CUT_MARK and fit EXCEL_MAX_CELL.
    EXPECT_TRUE(cut_emoji.ends_with(CELL_CUT_MARK));
    EXPECT_LE(text::utf16_length(cut_emoji), EXCEL_MAX_CELL);
    const std::string cut_escapes = xlsx_text(escapes);
    EXPECT_TRUE(cut_escapes.ends_with(CELL_CUT_MARK));
    EXPECT_LE(text::code_point_length(cut_escapes), EXCEL_MAX_CELL);

    test::TempDir dir;
    const stdfs::path path = dir / "a.xlsx";
    {
        XlsxBook book(path);
        XlsxSheet sheet = book.add_sheet("S");
        // Zero-based rows 0 to 2 read back as A1 to A3.
        for (std::size_t i = 0; i < cases.size(); ++i) {
            sheet.text(static_cast<std::uint32_t>(i), 0, cases[i].text, nullptr);
        }
        // Row 9 is A10 and row 10 is A11, the long emoji text checked below.
        sheet.text(9, 0, "a_x0041_b", nullptr);
        sheet.text(10, 0, emoji, nullptr);
        sheet.text(11, 0, escapes, nullptr);
        book.save();
    }
    const std::string strings = test::workbook_part(path, "xl/sharedStrings.xml");
    EXPECT_NE(strings.find("a_x005F_x0041_b"), std::string::npos);
    const auto read = test::inspect_with_openpyxl(path);
    // The raw XML checks above run even when openpyxl is missing.
    if (!read) GTEST_SKIP() << test::openpyxl_missing_message();
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const std::string at = "A" + std::to_string(i + 1);
        EXPECT_EQ(test::cell_of(*read, "S", at), json::Value(cases[i].shown)) << at;
    }
    const json::Value& long_emoji = test::cell_of(*read, "S", "A11");
    ASSERT_TRUE(long_emoji.is_text());
    EXPECT_TRUE(long_emoji.as_text().ends_with(CELL_CUT_MARK));
    // Both the start and the cut mark are present, so the long text was shortened, not dropped.
    EXPECT_TRUE(long_emoji.as_text().starts_with("😀😀"));
}

TEST(XlsxBook, EveryLibraryRefusalIsAnErrorNamingThePlace) {
    test::TempDir dir;
    const stdfs::path path = dir / "a.xlsx";
    XlsxBook book(path);
    XlsxSheet sheet = book.add_sheet("Veri");
    try {
        // Row EXCEL_MAX_ROWS is one past the last zero-based row; the error names the sheet and
        // the cell as Excel would write it, row 1048577.
        sheet.text(static_cast<std::uint32_t>(EXCEL_MAX_ROWS), 0, "x", nullptr);
        FAIL() << "a cell beyond the last row was accepted";
    } catch (const ExcelExportError& e) {
        EXPECT_TRUE(std::string(e.what()).starts_with("Excel dosyası yazılamadı (Veri!A1048577): "))
            << e.what();
    }
    EXPECT_THROW(sheet.number(0, 20000, 1, nullptr), ExcelExportError);
    // A sheet name that already exists and one containing a slash are both refused.
    EXPECT_THROW(book.add_sheet("Veri"), ExcelExportError);
    EXPECT_THROW(book.add_sheet("a/b"), ExcelExportError);

    // A list Excel cannot hold is refused before the library sees it.
    const std::string long_item(200, 'x');
    // Two 200-character items plus the comma between them make 401 characters, over the 255 the
    // error message states.
    const std::array<std::string_view, 2> too_long = {long_item, long_item};
    try {
        sheet.list_validation({1, 0, 5, 0}, too_long);
        FAIL() << "an over-long list was accepted";
    } catch (const ExcelExportError& e) {
        EXPECT_NE(std::string(e.what()).find("255"), std::string::npos);
    }
    const std::string fits(255, 'y');
    // One item of exactly 255 characters is accepted, so the limit is inclusive.
    sheet.list_validation({1, 0, 5, 0}, std::array<std::string_view, 1>{fits});
}

TEST(XlsxBook, RowsBeyondTheSheetSayHowManyDidNotFit) {
    struct Case {
        std::uint64_t first;
        std::uint64_t count;
        std::uint64_t over;  // 0: fits
    };
    // The overflow is first + count − EXCEL_MAX_ROWS: row 1 with EXCEL_MAX_ROWS − 1 rows ends
    // exactly at the limit, row 4 with EXCEL_MAX_ROWS rows leaves 4 over, and zero rows always
    // fit.
    for (const Case& c : std::vector<Case>{{1, EXCEL_MAX_ROWS - 1, 0},
                                           {1, EXCEL_MAX_ROWS, 1},
                                           {4, EXCEL_MAX_ROWS, 4},
                                           {0, 0, 0},
                                           {EXCEL_MAX_ROWS, 3, 3}}) {
        if (c.over == 0) {
            EXPECT_NO_THROW(ensure_rows_fit("Mesajlar", c.first, c.count));
            continue;
        }
        try {
            ensure_rows_fit("Mesajlar", c.first, c.count);
            ADD_FAILURE() << c.first << "+" << c.count;
        } catch (const ExcelExportError& e) {
            // The message names the sheet, the number of rows that did not fit, and the
            // 1048576-row capacity.
            EXPECT_EQ(std::string(e.what()),
                      "\"Mesajlar\" sayfasına " + std::to_string(c.over) +
                          " satır sığmadı: bir Excel sayfası en çok 1048576 satır tutar.");
        }
    }
}

TEST(XlsxBook, ListsAndTextRulesAreWrittenAsGiven) {
    test::TempDir dir;
    const stdfs::path path = dir / "a.xlsx";
    {
        XlsxBook book(path);
        const ReportStyles styles = add_report_styles(book);
        XlsxSheet sheet = book.add_sheet("S");
        // Zero-based rows 4 to 53 of column 0 become A5:A54, with the items and the prompt title
        // in one validation.
        sheet.list_validation({4, 0, 53, 0}, std::array<std::string_view, 2>{"Evet", "Hayır"},
                              "Aktar?");
        // Highlights any cell containing Hata in column 8, rows 4 to 53, with the danger style.
        sheet.format_when_containing({4, 8, 53, 8}, "Hata", styles.danger);
        book.save();
    }
    const std::string sheet = test::workbook_part(path, "xl/worksheets/sheet1.xml");
    // A single dataValidation element for the whole range, not one per cell.
    EXPECT_EQ(count_of(sheet, "<dataValidation "), 1U);
    EXPECT_NE(sheet.find(R"(promptTitle="Aktar?" sqref="A5:A54")"), std::string::npos) << sheet;
    // The items are joined by a comma inside one quoted list formula.
    EXPECT_NE(sheet.find("<formula1>\"Evet,Hayır\"</formula1>"), std::string::npos);
    EXPECT_NE(sheet.find(R"(type="containsText")"), std::string::npos);
    EXPECT_NE(sheet.find(R"(text="Hata")"), std::string::npos);
}

}  // namespace
}  // namespace qv::exports
