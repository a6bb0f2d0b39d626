// LibreOffice, a real spreadsheet program, opens the report and the form
// (one start for both) and shows every sheet as we meant it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "export/export_service.h"
#include "support/record_fixtures.h"
#include "support/test_support.h"

namespace qv {
namespace {

namespace stdfs = std::filesystem;

// Every sheet of every workbook to "<stem>-<sheet>.csv" in `out`, UTF-8,
// cells as shown.
test::CommandResult convert_all_sheets(const std::vector<stdfs::path>& workbooks,
                                       const stdfs::path& out, const stdfs::path& profile) {
    // The profile path goes into -env:UserInstallation, so the run uses its own fresh soffice user
    // profile under the test folder. The filter string after --convert-to sets the CSV form
    // described above.
    std::vector<std::string> args = {
        "-env:UserInstallation=file://" + profile.string(),
        "--headless",
        "--convert-to",
        "csv:Text - txt - csv (StarCalc):44,34,76,1,,0,false,true,false,false,false,-1",
        "--outdir",
        out.string()};
    // All workbooks go into a single command, so soffice starts once for the report and the form
    // together.
    for (const stdfs::path& workbook : workbooks) args.push_back(workbook.string());
    // Callers must have checked that find_client found soffice, since its result is dereferenced
    // here.
    return test::run_command(*test::find_client("soffice"), args);
}

TEST(ExcelClients, LibreOfficeOpensTheReportAndTheFormAndShowsTheirCells) {
    // Without soffice on the machine the test is skipped rather than failed.
    if (!test::find_client("soffice")) GTEST_SKIP() << test::client_missing_message("soffice");
    test::TempDir dir;
    // The first conversation holds a formula-like message, text shaped like the OOXML _xHHHH_
    // escape, and a line break, to see how a real reader shows each of them.
    std::vector<Conversation> conversations = {
        test::make_conversation("c1", "Başlık", "Claude Code",
                                {"=1+2", "a_x0041_b _x005F_", "satır\nikinci"}),
        test::make_conversation("c2", "İki", "Aider", {"x"})};
    // Marking c1 selected makes its form row read Evet, while c2 reads Hayır.
    conversations[0].selected = true;
    const std::vector<DetectedTool> tools = {
        test::make_target("codex", "Codex CLI", "cli", "/usr/bin/codex"),
        test::make_target("cursor", "Cursor", "ide", "/usr/bin/cursor")};
    // A fixed clock keeps the time stamps the same on each run.
    const ExportService service{[] { return test::fixed_moment(); }};
    const stdfs::path report =
        service.export_excel_report(dir / "rapor.xlsx", conversations, tools, {});
    const stdfs::path form =
        service.export_excel_transfer_form(dir / "form.xlsx", conversations, tools);

    // Each sheet becomes its own file, named from the workbook stem and the sheet name; the cases
    // below look those names up.
    const test::CommandResult run =
        convert_all_sheets({report, form}, dir / "csv", dir / "profile");
    ASSERT_EQ(run.exit_code, 0) << run.err;
    struct Case {
        std::string file;
        std::vector<std::string> pieces;
    };
    // Pieces are searched anywhere in the CSV text, so each case checks that the strings are
    // present, not their row or order. The formula stays text with its apostrophe, the
    // escape-shaped text is shown literally, and the two-line message arrives quoted with its line
    // break.
    for (const Case& c : std::vector<Case>{
             {"rapor-Özet.csv",
              {"QUENVARRO STUDIO · DIŞA AKTARIM RAPORU", "Sohbet,,Mesaj,,Yüklü Araç,,Aktarım",
               ",2,,4,,2,,0", "Tür,Adet", ",cli,1", ",ide,1"}},
             {"rapor-Sohbetler.csv", {"Sohbet ID,Başlık,Kaynak Araç", "c1,Başlık,Claude Code,3"}},
             {"rapor-Mesajlar.csv",
              {"c1,Başlık,1,user,", "'=1+2", "a_x0041_b _x005F_", "\"satır\nikinci\""}},
             {"rapor-Araçlar.csv", {"codex,Codex CLI,cli,Örnek,Evet"}},
             {"rapor-Aktarımlar.csv", {"Aktarım ID,Oluşturulma,Kaynak,Hedef"}},
             {"form-Araç Kataloğu.csv", {"Araç,Tür,Üretici", "Cursor,ide,Örnek,Yüklü,Hayır"}},
             {"form-Aktarım Formu.csv",
              {"QUENVARRO STUDIO · AKTARIM FORMU",
               "Evet,Claude Code,c1,Başlık,,C:\\Users\\ayse\\proje,Güvenli Handoff,Evet,Bekliyor",
               "Hayır,Aider,c2,İki"}},
             {"form-Mesaj Girişi.csv", {"c1,1,user,", "c2,1,user,"}}}) {
        const stdfs::path file = dir / "csv" / c.file;
        // A missing file prints the converter's output, to show why the sheet was not written.
        ASSERT_TRUE(stdfs::exists(file)) << c.file << "\n" << run.out << run.err;
        const std::string text = test::read_bytes(file);
        for (const std::string& piece : c.pieces) {
            EXPECT_NE(text.find(piece), std::string::npos) << c.file << ": " << piece << "\n"
                                                           << text.substr(0, 800);
        }
    }
}

}  // namespace
}  // namespace qv
