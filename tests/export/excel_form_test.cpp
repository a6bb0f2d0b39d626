/*
 * Builds transfer-form workbooks with ExportService and reads them back through openpyxl to check
 * what a spreadsheet user would see. The form has three sheets: a tool catalog, a transfer form
 * with one row per conversation, and a message entry sheet with one row per message. The form rows
 * are styled and validated for 50 rows, and grow past 50 when there are more conversations. The
 * progress callback is checked before the workbook is read, and the read part is skipped when
 * openpyxl is not available.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/json/write.h"
#include "export/export_service.h"
#include "export/xlsx_inspection.h"
#include "support/progress_recorder.h"
#include "support/record_fixtures.h"
#include "support/test_support.h"

namespace qv {
namespace {

namespace stdfs = std::filesystem;

// The masker recognizes this text and replaces it with MASKED when masking is on.
const std::string KEY = "sk-proj-ABCDEFGHIJKLMNOPQRSTUV";
const std::string MASKED = "[MASKELENDİ:OPENAI_KEY]";

// Gives text cells as they are and any other value as one-line JSON, so numbers, booleans and null
// can be compared as strings.
std::string text_of(const json::Value& value) {
    return value.is_text() ? value.as_text() : json::write_one_line(value);
}

// Dereferences without a check, so the key must be present in the inspected sheet.
const json::Value& line(const json::Value& sheet, std::string_view key) { return *sheet.find(key); }

class ExcelFormTest : public ::testing::Test {
  protected:
    test::TempDir dir;
    ExportService service{[] { return test::fixed_moment(); }};
};

TEST_F(ExcelFormTest, ThreeConversationsFillFiftyStyledRowsWithListsRulesAndFilter) {
    std::vector<Conversation> conversations = {
        test::make_conversation("c1", "Başlık " + KEY, "Claude Code", {"=1", "iki " + KEY}),
        test::make_conversation("c2", "İki", "Aider", {"x"}),
        test::make_conversation("c3", "Üç", "Aider", {"y"})};
    // Only c2 is selected, so A6 reads Evet while A5 reads Hayır.
    conversations[1].selected = true;
    // The workspace path also carries KEY, to show that column F is masked too.
    conversations[0].workspace_path = "C:\\" + KEY;
    const DetectedTool tool = test::make_target("codex", "Codex CLI", "cli", "/usr/bin/codex");
    test::ProgressRecorder recorder;
    const stdfs::path path = dir / "form.xlsx";
    EXPECT_EQ(
        service.export_excel_transfer_form(path, conversations, {tool}, true, recorder.callback()),
        path);
    // The message step spans 0.2 to 0.9 in equal shares per conversation. With three conversations
    // the steps land at 0.2 + 0.7/3 ≈ 0.433, 0.2 + 1.4/3 ≈ 0.667 and 0.9, followed by the save at
    // 0.95 and completion at 1.0.
    recorder.expect({{0.2 + 0.7 / 3, "Mesaj girişleri yazılıyor…"},
                     {0.2 + 1.4 / 3, "Mesaj girişleri yazılıyor…"},
                     {0.9, "Mesaj girişleri yazılıyor…"},
                     {0.95, "Form kaydediliyor…"},
                     {1.0, "Form hazır"}});

    const auto read = test::inspect_with_openpyxl(path);
    // Progress is checked first, so it is tested even when openpyxl is missing and the rest is
    // skipped.
    if (!read) GTEST_SKIP() << test::openpyxl_missing_message();
    const json::Value& w = *read;
    EXPECT_EQ(line(w, "sheets"),
              test::json_of(R"(["Araç Kataloğu","Aktarım Formu","Mesaj Girişi"])"));

    const json::Value& catalog = test::sheet_of(w, "Araç Kataloğu");
    // One tool gives a table over the header and one row, A1:F2.
    EXPECT_EQ(
        line(catalog, "tables"),
        test::json_of(
            R"([{"name":"AracKatalogu","ref":"A1:F2","style":"TableStyleMedium2",)"
            R"("columns":["Araç","Tür","Üretici","Yerel Durum","Geçmiş Okuma","Adaptör"]}])"));
    EXPECT_EQ(text_of(test::cell_of(w, "Araç Kataloğu", "A2")), "Codex CLI");
    EXPECT_EQ(text_of(test::cell_of(w, "Araç Kataloğu", "D2")), "Yüklü");
    EXPECT_EQ(text_of(*catalog.find("freeze")), "A2");

    const json::Value& form = test::sheet_of(w, "Aktarım Formu");
    // Title rows 1 and 2 span the ten columns A to J. Row 4 holds the headers, and data starts on
    // row 5, below the freeze at A5.
    EXPECT_EQ(line(form, "merged"), test::json_of(R"(["A1:J1","A2:J2"])"));
    EXPECT_EQ(text_of(*form.find("tab_color")), "FF7C5CFC");
    EXPECT_EQ(text_of(*form.find("freeze")), "A5");
    // Fifty rows starting at row 5 end at 5 + 50 - 1 = 54, so the filter and every validation stop
    // at row 54 even though only three rows are filled.
    EXPECT_EQ(text_of(*form.find("autofilter")), "A4:J54");
    EXPECT_EQ(*form.find("gridlines"), json::Value(false));
    EXPECT_EQ(
        line(form, "validations"),
        test::json_of(
            R"([{"sqref":"A5:A54","type":"list","formula":"\"Evet,Hayır\"",)"
            R"("prompt_title":"Aktar?"},)"
            R"({"sqref":"G5:G54","type":"list","formula":)"
            R"("\"Güvenli Handoff,Dosya Paketi,Pano + Hedefi Aç,Yalnızca Dışa Aktar\"",)"
            R"("prompt_title":null},)"
            R"({"sqref":"H5:H54","type":"list","formula":"\"Evet,Hayır\"","prompt_title":null},)"
            R"({"sqref":"I5:I54","type":"list","formula":)"
            R"("\"Bekliyor,Hazır,Aktarıldı,Hata,İptal\"","prompt_title":null}])"));
    EXPECT_EQ(
        line(form, "conditional"),
        test::json_of(R"([{"range":"I5:I54","rules":[["containsText","containsText","Aktarıldı"],)"
                      R"(["containsText","containsText","Hata"]]}])"));
    // Row 5 is c1, with its title and workspace masked, Güvenli Handoff in G, Evet in H and
    // Bekliyor as status.
    const std::vector<std::pair<std::string, std::string>> row5 = {{"A5", "Hayır"},
                                                                   {"B5", "Claude Code"},
                                                                   {"C5", "c1"},
                                                                   {"D5", "Başlık " + MASKED},
                                                                   {"F5", "C:\\" + MASKED},
                                                                   {"G5", "Güvenli Handoff"},
                                                                   {"H5", "Evet"},
                                                                   {"I5", "Bekliyor"},
                                                                   {"A6", "Evet"}};
    for (const auto& [at, value] : row5) {
        EXPECT_EQ(text_of(test::cell_of(w, "Aktarım Formu", at)), value) << at;
    }
    EXPECT_TRUE(test::cell_of(w, "Aktarım Formu", "E5").is_null());
    // Row 8, after the three conversation rows, is left empty.
    EXPECT_TRUE(test::cell_of(w, "Aktarım Formu", "A8").is_null());
    // The empty rows are styled as the filled ones, to the 50th.
    const json::Value& styles = *form.find("styles");
    EXPECT_EQ(line(*styles.find("J54"), "border"), json::Value("thin"));
    // Styles stop after row 54; nothing below the 50 rows is styled.
    EXPECT_EQ(styles.find("A55"), nullptr);

    const json::Value& entries = test::sheet_of(w, "Mesaj Girişi");
    // The role list covers rows 2 to 251, 250 rows, both here with four messages and below with
    // none.
    EXPECT_EQ(line(entries, "validations"),
              test::json_of(R"([{"sqref":"C2:C251","type":"list","formula":)"
                            R"("\"user,assistant,system,tool,unknown\"","prompt_title":null}])"));
    // Four messages (two from c1, one each from c2 and c3) plus the header give A1:G5. This sheet
    // has a filter but no table.
    EXPECT_EQ(text_of(*entries.find("autofilter")), "A1:G5");
    EXPECT_EQ(line(entries, "tables"), test::json_of("[]"));
    // The formula-like message is written with its apostrophe. B3 holds the number 2, the second
    // message of c1.
    EXPECT_EQ(text_of(test::cell_of(w, "Mesaj Girişi", "G2")), "'=1");
    EXPECT_EQ(text_of(test::cell_of(w, "Mesaj Girişi", "G3")), "iki " + MASKED);
    EXPECT_EQ(test::cell_of(w, "Mesaj Girişi", "B3"), json::Value(2));
    EXPECT_EQ(line(entries, "widths"),
              test::json_of(R"({"A":23,"B":8,"C":18,"D":18,"E":18,"F":18,"G":90})"));
}

// Sixty conversations exceed the fifty styled rows, so the form grows to fit them; this run has no
// tools, no messages and masking off.
TEST_F(ExcelFormTest, SixtyConversationsWithoutMessagesToolsOrMasking) {
    std::vector<Conversation> conversations;
    for (int i = 0; i < 60; ++i) {
        conversations.push_back(
            test::make_conversation("c" + std::to_string(i), "Başlık " + KEY, "Aider", {}));
    }
    const stdfs::path path = dir / "form.xlsx";
    service.export_excel_transfer_form(path, conversations, {}, false);
    const auto read = test::inspect_with_openpyxl(path);
    if (!read) GTEST_SKIP() << test::openpyxl_missing_message();
    const json::Value& form = test::sheet_of(*read, "Aktarım Formu");
    // Rows 5 to 64 hold the sixty conversations, so the filter and validations end at 64 rather
    // than 54.
    EXPECT_EQ(text_of(*form.find("autofilter")), "A4:J64");
    EXPECT_EQ(text_of(*form.find("validations")->as_array()[0].find("sqref")), "A5:A64");
    // With no tools given, column H reads Hayır.
    EXPECT_EQ(text_of(test::cell_of(*read, "Aktarım Formu", "H64")), "Hayır");
    // Masking is off, so KEY stays in the title.
    EXPECT_EQ(text_of(test::cell_of(*read, "Aktarım Formu", "D64")), "Başlık " + KEY);
    EXPECT_EQ(form.find("styles")->find("A65"), nullptr);
    const json::Value& entries = test::sheet_of(*read, "Mesaj Girişi");
    EXPECT_EQ(text_of(*entries.find("validations")->as_array()[0].find("sqref")), "C2:C251");
    // Even with no messages the filter spans the header and one row, A1:G2.
    EXPECT_EQ(text_of(*entries.find("autofilter")), "A1:G2");
    const json::Value& catalog = test::sheet_of(*read, "Araç Kataloğu");
    // With no tools the catalog keeps only its header row and gets no table.
    EXPECT_EQ(line(catalog, "tables"), test::json_of("[]"));
    EXPECT_EQ(*catalog.find("max_row"), json::Value(1));
}

}  // namespace
}  // namespace qv
