/*
 * Builds the report workbook with ExportService and checks it through openpyxl and raw zip parts:
 * sheet order, document properties, the summary dashboard and its chart, the four data tables,
 * styles, masking and cell limits. A second test exports an empty archive. A third checks that
 * equal inputs give equal bytes and that a failed write leaves the target and its folder as they
 * were. The fixture fixes both the clock and the time zone, so the times shown on the summary
 * sheet are predictable.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/json/write.h"
#include "core/text/unicode.h"
#include "export/cells.h"
#include "export/export_service.h"
#include "export/xlsx_inspection.h"
#include "support/progress_recorder.h"
#include "support/record_fixtures.h"
#include "support/scoped_env.h"
#include "support/test_support.h"

namespace qv {
namespace {

namespace stdfs = std::filesystem;

const std::string KEY = "sk-proj-ABCDEFGHIJKLMNOPQRSTUV";
const std::string MASKED = "[MASKELENDİ:OPENAI_KEY]";

// Every tool carries KEY in its install location and confidence 90. A tool that is not installed
// gets an empty executable path, which the tools sheet shows as Hayır.
DetectedTool tool(std::string id, std::string kind, bool installed) {
    DetectedTool t = test::make_target(std::move(id), "Araç " + kind, std::move(kind),
                                       installed ? "/usr/bin/x" : "");
    t.install_location = "/opt/" + KEY;
    t.confidence = 90;
    return t;
}

std::string text_of(const json::Value& value) {
    return value.is_text() ? value.as_text() : json::write_one_line(value);
}

class ExcelReportTest : public ::testing::Test {
  protected:
    test::TempDir dir;
    // TRT-3 is a POSIX zone three hours east of UTC, so local times in the report carry +03:00.
    test::ScopedTimeZone zone{"TRT-3"};
    ExportService service{[] { return test::fixed_moment(); }};
};

TEST_F(ExcelReportTest, SheetsTablesStylesAndValuesAreWhatReadersSee) {
    std::string long_text;
    // Ten code points past the limit, so the second message must be cut.
    for (std::size_t i = 0; i < exports::EXCEL_MAX_CELL + 10; ++i) long_text += "ş";
    std::vector<Conversation> conversations = {
        test::make_conversation("c1", "Giriş " + KEY, "Claude Code", {"=1+2", long_text}),
        test::make_conversation("c2", "İkinci", "Aider", {"merhaba _x0041_"})};
    // Four of the five tools are installed, with repeated kinds, to test counting and sorting on
    // the summary sheet.
    const std::vector<DetectedTool> tools = {tool("b", "ide", true), tool("a", "cli", true),
                                             tool("c", "cli", true), tool("d", "agent", true),
                                             tool("e", "ide", false)};
    TransferRecord transfer;
    transfer.id = "t1";
    transfer.target_tool = "Codex";
    transfer.conversation_count = 2;
    transfer.notes = "not " + KEY;
    test::ProgressRecorder recorder;
    // The folder yeni does not exist yet; the export creates it.
    const stdfs::path path = dir / "yeni" / "rapor.xlsx";
    EXPECT_EQ(service.export_excel_report(path, conversations, tools, {transfer}, true,
                                          recorder.callback()),
              path);
    // The message step spans 0.15 to 0.85 in equal shares per conversation. With two conversations
    // the first lands at 0.15 + 0.7/2 = 0.525 and the second at 0.85.
    recorder.expect({{0.05, "Özet sayfası yazılıyor…"},
                     {0.15, "Sohbetler yazılıyor…"},
                     {0.525, "Mesajlar yazılıyor…"},
                     {0.85, "Mesajlar yazılıyor…"},
                     {0.88, "Araçlar yazılıyor…"},
                     {0.95, "Rapor kaydediliyor…"},
                     {1.0, "Rapor hazır"}});

    const auto read = test::inspect_with_openpyxl(path);
    if (!read) GTEST_SKIP() << test::openpyxl_missing_message();
    const json::Value& w = *read;
    EXPECT_EQ(*w.find("sheets"),
              test::json_of(R"(["Özet","Sohbetler","Mesajlar","Araçlar","Aktarımlar"])"));
    // The created property holds the clock's moment without an offset, while B4 shows the same
    // moment in the local zone: 03:04:05 plus three hours is 06:04:05+03:00.
    EXPECT_EQ(*w.find("properties"),
              test::json_of(R"({"title":"Quenvarro Studio Dışa Aktarım Raporu",)"
                            R"("subject":"AI IDE ve kodlama ajanı sohbet aktarım raporu",)"
                            R"("creator":"Quenvarro Studio",)"
                            R"("description":"Salt okunur kaynaklardan oluşturulmuştur.",)"
                            R"("created":"2026-01-02T03:04:05"})"));
    // The company field is read from the raw docProps/app.xml part.
    EXPECT_NE(test::workbook_part(path, "docProps/app.xml").find("<Company>Quenvarro Studio"),
              std::string::npos);

    // The dashboard: merged title and tiles holding numbers, kinds in
    // code-point order, gridlines hidden everywhere.
    const json::Value& summary = test::sheet_of(w, "Özet");
    // Merges are listed in text order, so B11 comes before B2. They are the title over B2:I3, the
    // time line over B4:I4, and four tiles, each with a label merged over two columns and a number
    // merged over two columns and two rows.
    EXPECT_EQ(*summary.find("merged"),
              test::json_of(
                  R"(["B11:I11","B2:I3","B4:I4","B6:C6","B7:C8","D6:E6","D7:E8","F6:G6","F7:G8",)"
                  R"("H6:I6","H7:I8"])"));
    EXPECT_EQ(text_of(test::cell_of(w, "Özet", "B2")), "QUENVARRO STUDIO · DIŞA AKTARIM RAPORU");
    EXPECT_EQ(text_of(test::cell_of(w, "Özet", "B4")),
              "Oluşturulma: 2026-01-02T06:04:05.678901+03:00 · Kaynaklar salt okunur tarandı.");
    // The tiles count conversations 2, messages 3 (two plus one), installed tools 4 and transfers
    // 1, and their counts are stored as numbers, not text.
    for (const auto& [label, number, label_text, value] :
         std::vector<std::tuple<std::string, std::string, std::string, int>>{
             {"B6", "B7", "Sohbet", 2},
             {"D6", "D7", "Mesaj", 3},
             {"F6", "F7", "Yüklü Araç", 4},
             {"H6", "H7", "Aktarım", 1}}) {
        EXPECT_EQ(text_of(test::cell_of(w, "Özet", label)), label_text);
        EXPECT_EQ(test::cell_of(w, "Özet", number), json::Value(value)) << number;
    }
    EXPECT_EQ(text_of(test::cell_of(w, "Özet", "B13")), "Tür");
    EXPECT_EQ(text_of(test::cell_of(w, "Özet", "C13")), "Adet");
    // Only installed tools are counted by kind, so the uninstalled ide tool e is left out. Kinds
    // are sorted by code point, agent before cli before ide, starting at row 14.
    const std::vector<std::pair<std::string, int>> kinds = {{"agent", 1}, {"cli", 2}, {"ide", 1}};
    for (std::size_t i = 0; i < kinds.size(); ++i) {
        const std::string row = std::to_string(14 + i);
        EXPECT_EQ(text_of(test::cell_of(w, "Özet", "B" + row)), kinds[i].first);
        EXPECT_EQ(test::cell_of(w, "Özet", "C" + row), json::Value(kinds[i].second));
    }
    // Three kinds fill rows 14 to 16, so row 17 is empty.
    EXPECT_TRUE(test::cell_of(w, "Özet", "B17").is_null());
    EXPECT_EQ(text_of(*summary.find("tab_color")), "FF7C5CFC");
    EXPECT_EQ(*summary.find("heights"), test::json_of(R"({"2":26.0,"3":26.0,"4":24.0})"));
    const json::Value& title_style = *summary.find("styles")->find("B2");
    EXPECT_EQ(title_style,
              test::json_of(
                  R"({"bold":true,"size":20.0,"color":"FFFFFFFF","fill":"FF15162B","border":null,)"
                  R"("wrap":false,"horizontal":"left","vertical":"center"})"));
    // The chart is read from its XML part: a column chart over the kind rows 14 to 16, in the
    // accent colour, with no legend.
    const std::string chart = test::workbook_part(path, "xl/charts/chart1.xml");
    for (const char* piece : {"<c:barDir val=\"col\"/>", "Yüklü araçlar", "Yerel kurulum dağılımı",
                              "'Özet'!$B$14:$B$16", "'Özet'!$C$14:$C$16", "7C5CFC"}) {
        EXPECT_NE(chart.find(piece), std::string::npos) << piece;
    }
    EXPECT_EQ(chart.find("<c:legend>"), std::string::npos);

    struct TableCase {
        std::string sheet;
        std::string table;
        std::string freeze;
    };
    // Each table ref covers the header plus one row per item. Two conversations end at J3, three
    // messages at H4, all five tools (installed or not) at M6, and one transfer at I2.
    for (const TableCase& c : std::vector<TableCase>{
             {"Sohbetler",
              R"([{"name":"SohbetlerTablosu","ref":"A1:J3","style":"TableStyleMedium2",)"
              R"("columns":["Sohbet ID","Başlık","Kaynak Araç","Mesaj Sayısı","Başlangıç",)"
              R"("Güncelleme","Model","Proje","Kaynak Yol","Önizleme"]}])",
              "A2"},
             {"Mesajlar",
              R"([{"name":"MesajlarTablosu","ref":"A1:H4","style":"TableStyleMedium4",)"
              R"("columns":["Sohbet ID","Sohbet Başlığı","Sıra","Rol","Zaman","Model",)"
              R"("Araç Adı","İçerik"]}])",
              "A2"},
             {"Araçlar",
              R"([{"name":"AraclarTablosu","ref":"A1:M6","style":"TableStyleMedium2",)"
              R"("columns":["ID","Araç","Tür","Üretici","Yüklü","Durum","Sürüm",)"
              R"("Çalıştırılabilir","Kurulum Yolu","Tespit","Güven","Adaptör","Yerel Geçmiş"]}])",
              "A2"},
             {"Aktarımlar",
              R"([{"name":"AktarimlarTablosu","ref":"A1:I2","style":"TableStyleMedium5",)"
              R"("columns":["Aktarım ID","Oluşturulma","Kaynak","Hedef","Sohbet Sayısı",)"
              R"("Çıktı","Proje","Durum","Not"]}])",
              "A2"}}) {
        const json::Value& sheet = test::sheet_of(w, c.sheet);
        EXPECT_EQ(*sheet.find("tables"), test::json_of(c.table)) << c.sheet;
        EXPECT_EQ(text_of(*sheet.find("freeze")), c.freeze) << c.sheet;
        EXPECT_EQ(*sheet.find("gridlines"), json::Value(false)) << c.sheet;
        // Headers keep their captions and their style.
        EXPECT_EQ(
            *sheet.find("styles")->find("A1"),
            test::json_of(R"({"bold":true,"size":11.0,"color":"FFFFFFFF","fill":"FF5F4BD8",)"
                          R"("border":null,"wrap":true,"horizontal":"left","vertical":"center"})"))
            << c.sheet;
    }
    EXPECT_EQ(*test::sheet_of(w, "Sohbetler").find("widths"),
              test::json_of(R"({"A":23,"B":42,"C":22,"D":12,"E":22,"F":22,"G":20,"H":36,)"
                            R"("I":55,"J":60})"));

    // Masked where the conversation and transfer texts are, never in the
    // tools; formulas stay text; the long message is cut.
    EXPECT_EQ(text_of(test::cell_of(w, "Sohbetler", "B2")), "Giriş " + MASKED);
    // The message count is stored as a number.
    EXPECT_EQ(test::cell_of(w, "Sohbetler", "D2"), json::Value(2));
    EXPECT_EQ(text_of(test::cell_of(w, "Mesajlar", "B2")), "Giriş " + MASKED);
    // Only conversation and transfer texts are masked, and the formula-like message keeps its
    // apostrophe.
    EXPECT_EQ(text_of(test::cell_of(w, "Mesajlar", "H2")), "'=1+2");
    EXPECT_EQ(test::cell_of(w, "Mesajlar", "C3"), json::Value(2));
    const std::string cut = text_of(test::cell_of(w, "Mesajlar", "H3"));
    EXPECT_TRUE(cut.ends_with("\n…[kısaltıldı]"));
    // The cut keeps EXCEL_MAX_CELL - 16 code points plus the 14-code-point marker, which gives
    // EXCEL_MAX_CELL - 2.
    EXPECT_EQ(text::code_point_length(cut), exports::EXCEL_MAX_CELL - 2);
    // Text shaped like the OOXML _xHHHH_ escape reads back literally, not turned into a character.
    EXPECT_EQ(text_of(test::cell_of(w, "Mesajlar", "H4")), "merhaba _x0041_");
    // Tool install locations are not masked, even with masking on.
    EXPECT_EQ(text_of(test::cell_of(w, "Araçlar", "I2")), "/opt/" + KEY);
    EXPECT_EQ(test::cell_of(w, "Araçlar", "K2"), json::Value(90));
    // Tool e, last in the input, lands in row 6 and reads Hayır under Yüklü.
    EXPECT_EQ(text_of(test::cell_of(w, "Araçlar", "E6")), "Hayır");
    EXPECT_EQ(text_of(test::cell_of(w, "Aktarımlar", "I2")), "not " + MASKED);
    EXPECT_EQ(test::cell_of(w, "Aktarımlar", "E2"), json::Value(2));
    // Content cells wrap, and data cells carry thin borders.
    EXPECT_EQ(*test::sheet_of(w, "Mesajlar").find("styles")->find("H2")->find("wrap"),
              json::Value(true));
    EXPECT_EQ(*test::sheet_of(w, "Mesajlar").find("styles")->find("D2")->find("border"),
              json::Value("thin"));
}

// With no conversations or transfers and one uninstalled tool, every count is zero, the kind rows
// are empty and there is nothing to chart.
TEST_F(ExcelReportTest, AnEmptyArchiveHasHeadersZerosAndNeitherTablesNorChart) {
    const stdfs::path path = dir / "bos.xlsx";
    service.export_excel_report(path, {}, {tool("x", "cli", false)});
    // The chart part is checked before openpyxl, so this holds even where openpyxl is missing.
    // With no installed tools the part reads back empty.
    EXPECT_EQ(test::workbook_part(path, "xl/charts/chart1.xml"), "");
    const auto read = test::inspect_with_openpyxl(path);
    if (!read) GTEST_SKIP() << test::openpyxl_missing_message();
    for (const char* tile : {"B7", "D7", "F7", "H7"}) {
        EXPECT_EQ(test::cell_of(*read, "Özet", tile), json::Value(0)) << tile;
    }
    EXPECT_EQ(text_of(test::cell_of(*read, "Özet", "C13")), "Adet");
    EXPECT_TRUE(test::cell_of(*read, "Özet", "B14").is_null());
    // Sheets without items keep only their header row and get no table.
    for (const char* sheet : {"Sohbetler", "Mesajlar", "Aktarımlar"}) {
        EXPECT_EQ(*test::sheet_of(*read, sheet).find("tables"), test::json_of("[]"));
        EXPECT_EQ(*test::sheet_of(*read, sheet).find("max_row"), json::Value(1)) << sheet;
    }
    EXPECT_EQ(text_of(test::cell_of(*read, "Mesajlar", "H1")), "İçerik");
    // The tools sheet still gets a table, since the uninstalled tool is listed there.
    EXPECT_EQ(test::sheet_of(*read, "Araçlar").find("tables")->as_array().size(), 1U);
}

TEST_F(ExcelReportTest, TheSameArchiveGivesTheSameBytesAndAFailureKeepsThePreviousFile) {
    const std::vector<Conversation> conversations = {
        test::make_conversation("c1", "Bir", "Claude Code", {"a", "b"})};
    const std::vector<DetectedTool> tools = {tool("a", "cli", true)};
    const stdfs::path first = dir / "a.xlsx";
    const stdfs::path second = dir / "b.xlsx";
    // Two exports with the same input and the fixed clock must match byte for byte.
    service.export_excel_report(first, conversations, tools);
    service.export_excel_report(second, conversations, tools);
    EXPECT_EQ(test::read_bytes(first), test::read_bytes(second));

    // A target that cannot be replaced (a folder in its place): the export
    // fails, what was there stays, and no temporary is left beside it.
    const stdfs::path blocked = dir / "engel.xlsx";
    // A non-empty folder at the target path cannot be replaced by a file, so the final write
    // fails.
    stdfs::create_directories(blocked / "icerik");
    EXPECT_THROW(service.export_excel_report(blocked, conversations, tools), std::exception);
    EXPECT_TRUE(stdfs::is_directory(blocked / "icerik"));
    // Listing the test folder shows that no temporary file was left beside the target. Sorting
    // makes the comparison independent of listing order.
    std::vector<std::string> names;
    for (const auto& entry : stdfs::directory_iterator(dir.path())) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"a.xlsx", "b.xlsx", "engel.xlsx"}));
}

}  // namespace
}  // namespace qv
