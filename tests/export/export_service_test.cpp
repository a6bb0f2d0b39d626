/*
 * Checks ExportService's three writers (whole-document JSON, Markdown, and a zip of four CSV
 * files) against the exact bytes each should produce. The fixture shares a progress recorder, a
 * temporary folder, a pinned time zone and a clock fixed by the lambda given to ExportService, so
 * every timestamp in the output is predictable. Each test builds its expected text from the same
 * model helpers the writers use (to_dict, as_export_dict, to_markdown, the redaction functions)
 * and compares byte for byte. It then reads the result back through the import service or Python's
 * zipfile and csv modules, so outside readers are shown to see the same data.
 */
#include "export/export_service.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/fs/files.h"
#include "core/json/parse.h"
#include "core/json/write.h"
#include "core/security/redaction.h"
#include "discovery/service/conversation_discovery_service.h"
#include "support/progress_recorder.h"
#include "support/record_fixtures.h"
#include "support/scoped_env.h"
#include "support/test_support.h"

namespace qv {
namespace {

namespace stdfs = std::filesystem;
using test::make_conversation;
using test::make_target;

// Byte-order mark that the Markdown file and every CSV member start with; the Python reader's
// utf-8-sig decoding strips it before parsing rows.
constexpr std::string_view BOM = "\xEF\xBB\xBF";
// A key-shaped text that the redaction replaces with [MASKELENDİ:OPENAI_KEY], as the CSV
// expectations show. It is placed in a conversation title, a tool name and a transfer's output
// path so masking is checked in each section of the output.
const std::string KEY = "sk-proj-ABCDEFGHIJKLMNOPQRSTUVWX";

// One transfer whose fields carry the hard cases: a target tool starting with '=' that the CSV
// writer must guard, KEY inside the output path, and non-ASCII text in status. The test expecting
// a ten-column transfers header relies on this record being present.
TransferRecord make_transfer() {
    TransferRecord r;
    r.id = "t1";
    r.created_at = "2026-01-02T03:04:05+00:00";
    r.source_tool = "Claude Code";
    r.target_tool = "=HYPERLINK(\"x\")";
    r.conversation_count = 2;
    r.output_path = "C:\\Out\\" + KEY + ".zip";
    r.workspace_path = "C:\\proje";
    r.status = "Hazır";
    r.record_uid = "0000000000000000000000000000beef";
    return r;
}

class ExportServiceTest : public ::testing::Test {
  protected:
    // Declared before progress so that, by member initialisation order, the callback is taken from
    // an already constructed recorder; recorder.expect and recorder.steps then check the
    // (fraction, message) pairs each export reported.
    test::ProgressRecorder recorder;
    ProgressCallback progress = recorder.callback();

    test::TempDir dir;
    // Pins the local zone so the fixed moment renders with a +03:00 offset in generated_at and in
    // the Markdown header.
    test::ScopedTimeZone zone{"TRT-3"};
    // The clock is injected, so generated_at is identical on every run and can be written into the
    // expected text.
    ExportService service{[] { return test::fixed_moment(); }};
    // Messages start with '=', '@' and a tab, characters the CSV writer guards, and one contains
    // CR LF, double quotes and a comma that force quoting; the first title carries KEY.
    std::vector<Conversation> conversations = {
        make_conversation("c1", "Giriş " + KEY, "Claude Code",
                          {"=1+2", "satır\r\n\"alıntı\", virgül"}),
        make_conversation("c2", "İkinci", "Aider", {"@mention", "\tsekme"})};
};

TEST_F(ExportServiceTest, JsonExportIsTheWholeDocumentMaskedAndReadsBack) {
    const std::vector<DetectedTool> tools = {make_target("codex", "Codex " + KEY)};
    const std::vector<TransferRecord> transfers = {make_transfer()};
    // The parent folder does not exist yet and its name has a space and a non-ASCII letter, so
    // export_json must create it; the call returns the path it wrote.
    const stdfs::path path = dir / "yeni klasör" / "export.json";
    EXPECT_EQ(service.export_json(path, conversations, tools, transfers, true, progress), path);

    // The expected document is rebuilt from the same per-item dict calls, with keys in the order
    // the writer emits them, as the empty export further down also shows.
    json::Array items;
    for (const Conversation& c : conversations) items.push_back(c.to_dict());
    json::Object document;
    document.append_unchecked("schema", "quenvarro.export.v1");
    document.append_unchecked("generated_at", "2026-01-02T06:04:05.678901+03:00");
    document.append_unchecked("conversations", std::move(items));
    document.append_unchecked("tools", json::Array{tools[0].as_export_dict()});
    document.append_unchecked("transfers", json::Array{transfers[0].to_dict()});
    const json::Value whole(std::move(document));
    // Redaction runs over the finished structure, so KEY inside the tool name and the transfer's
    // output path is masked as well as the title; the text is indented by two spaces.
    EXPECT_EQ(test::read_bytes(path), json::write_indented(security::redact_structure(whole), 2));
    // Four steps at fixed fractions: serialising, masking, writing, then done.
    recorder.expect({{0.1, "Sohbetler serileştiriliyor…"},
                     {0.5, "Gizli bilgiler maskeleniyor…"},
                     {0.8, "JSON yazılıyor…"},
                     {1.0, "JSON hazır"}});

    // Unmasked, the import reads the very conversations back.
    const stdfs::path plain = dir / "plain.json";
    // Without masking and with no progress callback, the bytes are the unredacted document in the
    // same layout.
    service.export_json(plain, conversations, tools, transfers, false);
    EXPECT_EQ(test::read_bytes(plain), json::write_indented(whole, 2));
    DetectedTool manual;
    // Importing the unmasked file gives conversations equal to the originals, so the JSON form
    // loses nothing the import reads back.
    const auto back = discovery::ConversationDiscoveryService().import_files({plain}, manual);
    EXPECT_EQ(back, conversations);

    // Empty inputs still produce every key, each list as [], and nothing follows the closing
    // brace, not even a newline.
    service.export_json(plain, {}, {}, {}, false);
    EXPECT_EQ(test::read_bytes(plain),
              "{\n  \"schema\": \"quenvarro.export.v1\",\n  \"generated_at\": "
              "\"2026-01-02T06:04:05.678901+03:00\",\n  \"conversations\": [],\n  \"tools\": [],\n"
              "  \"transfers\": []\n}");
}

TEST_F(ExportServiceTest, MarkdownExportHasItsExactLayout) {
    const stdfs::path path = dir / "sohbetler.md";
    service.export_markdown(path, conversations, true, progress);
    // The same text redaction the service applies, so the expected Markdown for each conversation
    // matches the masked one.
    auto mask = [](std::string_view text) { return security::redact_secrets(text); };
    // Layout: byte-order mark, a heading, the generated-at line, then a horizontal rule before the
    // first conversation and between each pair, with no trailing newline.
    EXPECT_EQ(test::read_bytes(path), std::string(BOM) +
                                          "# Quenvarro Studio Sohbet Dışa Aktarımı\n\nOluşturulma: "
                                          "2026-01-02T06:04:05.678901+03:00\n\n---\n\n" +
                                          conversations[0].to_markdown(mask) + "\n\n---\n\n" +
                                          conversations[1].to_markdown(mask));
    // The key must not survive anywhere in the file, not only in the title line.
    EXPECT_EQ(test::read_bytes(path).find(KEY), std::string::npos);
    EXPECT_EQ(recorder.steps.back(), (std::pair<double, std::string>{1.0, "Markdown hazır"}));
    // Markdown progress starts at 0.45, not at the 0.1 the JSON export starts with.
    EXPECT_EQ(recorder.steps[0], (std::pair<double, std::string>{0.45, "Markdown oluşturuluyor…"}));

    // With no conversations the file ends right after the generated-at line and its newline, with
    // no rule.
    service.export_markdown(path, {});
    EXPECT_EQ(test::read_bytes(path), std::string(BOM) +
                                          "# Quenvarro Studio Sohbet Dışa Aktarımı\n\n"
                                          "Oluşturulma: 2026-01-02T06:04:05.678901+03:00\n");
}

// The CSV files of the bundle as Python's zipfile and csv modules read them.
constexpr std::string_view PYTHON_CSV = R"PY(
import csv, io, json, sys, zipfile
with zipfile.ZipFile(sys.argv[1]) as archive:
    for name in archive.namelist():
        raw = archive.read(name)
        rows = list(csv.reader(io.StringIO(raw.decode("utf-8-sig"), newline="")))
        print(json.dumps({"name": name, "bom": raw.startswith(b"\xef\xbb\xbf"), "rows": rows}))
)PY";

// The Python step is skipped when python3 is absent, after the folder check has already run.
TEST_F(ExportServiceTest, CsvBundleHoldsFourGuardedFilesAsCsvReadersSeeThem) {
    stdfs::create_directories(dir / "out");
    const stdfs::path path = dir / "out" / "rapor.zip";
    service.export_csv_bundle(path, conversations, {}, {make_transfer()}, true, progress);
    // Built in memory: nothing but the bundle in the folder.
    std::vector<std::string> names;
    for (const auto& entry : stdfs::directory_iterator(dir / "out"))
        names.push_back(entry.path().filename().string());
    // Exactly one entry: the CSV members were never written beside the archive.
    ASSERT_EQ(names.size(), 1u);
    EXPECT_EQ(names[0], "rapor.zip");

    const auto python = test::find_client("python3");
    if (!python) GTEST_SKIP() << test::client_missing_message("python3");
    // Python's csv module is the outside reader; the script prints one JSON line per archive
    // member as name, whether it starts with the byte-order mark, and its rows.
    const auto run = test::run_command(*python, {"-c", std::string(PYTHON_CSV), path.string()});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    std::vector<std::string> files;
    std::vector<json::Value> rows;
    std::istringstream lines(run.out);
    // Lines arrive in archive order, so files and rows share indexes.
    for (std::string line; std::getline(lines, line);) {
        auto parsed = json::parse(line);
        ASSERT_TRUE(parsed.ok()) << line;
        files.push_back(parsed.value().find("name")->as_text());
        EXPECT_TRUE(parsed.value().find("bom")->as_bool());
        rows.push_back(*parsed.value().find("rows"));
    }
    // Member order is fixed: conversations, messages, tools, transfers.
    EXPECT_EQ(files, (std::vector<std::string>{"sohbetler.csv", "mesajlar.csv", "araclar.csv",
                                               "aktarimlar.csv"}));
    // Builds one expected CSV row as a JSON array of strings, which compares directly with what
    // csv.reader returned.
    auto row = [](std::initializer_list<const char*> cells) {
        json::Array out;
        for (const char* c : cells) out.emplace_back(c);
        return json::Value(std::move(out));
    };
    // Every value comes back as a string: message counts as digits, the masked key in the title,
    // empty projects and paths filled from the fixtures.
    EXPECT_EQ(json::write_one_line(rows[0]),
              json::write_one_line(json::Array{
                  row({"Sohbet ID", "Başlık", "Kaynak Araç", "Mesaj Sayısı", "Başlangıç",
                       "Güncelleme", "Proje", "Kaynak Yol"}),
                  row({"c1", "Giriş [MASKELENDİ:OPENAI_KEY]", "Claude Code", "2",
                       "2026-01-01T10:00:00+00:00", "2026-01-01T11:00:00+00:00",
                       "C:\\Users\\ayse\\proje", "C:\\Users\\ayse\\.claude\\projects\\x.jsonl"}),
                  row({"c2", "İkinci", "Aider", "2", "2026-01-01T10:00:00+00:00",
                       "2026-01-01T11:00:00+00:00", "C:\\Users\\ayse\\proje",
                       "C:\\Users\\ayse\\.claude\\projects\\x.jsonl"})}));
    // Cells starting with '=', '@' or a tab gain a leading apostrophe so spreadsheets do not
    // evaluate them, while the CR LF, quotes and comma come back intact because that field is
    // quoted; model, tool and message id stay empty.
    EXPECT_EQ(
        json::write_one_line(rows[1]),
        json::write_one_line(json::Array{
            row({"Sohbet ID", "Sıra", "Rol", "Zaman", "Model", "Araç", "İçerik", "Mesaj ID"}),
            row({"c1", "1", "user", "2026-01-01T10:00:00+00:00", "", "", "'=1+2", ""}),
            row({"c1", "2", "assistant", "2026-01-01T10:01:00+00:00", "", "",
                 "satır\r\n\"alıntı\", virgül", ""}),
            row({"c2", "1", "user", "2026-01-01T10:00:00+00:00", "", "", "'@mention", ""}),
            row({"c2", "2", "assistant", "2026-01-01T10:01:00+00:00", "", "", "'\tsekme", ""})}));
    // No tools were passed, and the tools file then holds only an id,name header, narrower than
    // the thirteen-column header written when a tool is present.
    EXPECT_EQ(json::write_one_line(rows[2]),
              json::write_one_line(json::Array{row({"id", "name"})}));
    // The formula-like target tool gets the apostrophe, KEY in the output path is masked, and
    // notes is empty.
    EXPECT_EQ(json::write_one_line(rows[3]),
              json::write_one_line(json::Array{
                  row({"id", "created_at", "source_tool", "target_tool", "conversation_count",
                       "output_path", "workspace_path", "status", "notes", "record_uid"}),
                  row({"t1", "2026-01-02T03:04:05+00:00", "Claude Code", "'=HYPERLINK(\"x\")", "2",
                       "C:\\Out\\[MASKELENDİ:OPENAI_KEY].zip", "C:\\proje", "Hazır", "",
                       "0000000000000000000000000000beef"})}));
    // Two steps share one message at 0.45 and 0.8 before compression at 0.9.
    recorder.expect({{0.45, "CSV mesajları yazılıyor…"},
                     {0.8, "CSV mesajları yazılıyor…"},
                     {0.9, "CSV paketi sıkıştırılıyor…"},
                     {1.0, "CSV paketi hazır"}});
}

TEST_F(ExportServiceTest, CsvFieldsAreQuotedOnlyWhenTheyMustBe) {
    const stdfs::path path = dir / "b.zip";
    // An id with a comma and a title with a double quote, with masking off, so only these two
    // fields need quoting.
    service.export_csv_bundle(path, {make_conversation("c,1", "a\"b", "x", {"düz"})},
                              {make_target("t", "T")}, {}, false);
    // read_zip_with_python returns each member's raw bytes, so CR LF endings and quote placement
    // are compared exactly rather than as parsed rows.
    const auto python = test::read_zip_with_python(path);
    if (!python) GTEST_SKIP() << test::client_missing_message("python3");
    ASSERT_EQ(python->error, "");
    // Only "c,1" is quoted; plain and empty cells stay bare and each row ends in CR LF.
    EXPECT_EQ(python->entries[1].data, std::string(BOM) +
                                           "Sohbet ID,Sıra,Rol,Zaman,Model,Araç,İçerik,Mesaj ID\r\n"
                                           "\"c,1\",1,user,2026-01-01T10:00:00+00:00,,,düz,\r\n");
    // Skips the conversations header and takes the first twelve bytes of the data row: the quoted
    // id (5), a comma (1), and the title with its inner quote doubled (6).
    EXPECT_EQ(python->entries[0].data.substr(python->entries[0].data.find("\r\n") + 2, 12),
              "\"c,1\",\"a\"\"b\"");
    // With a tool present the header has thirteen columns; the booleans print as False and
    // confidence as 0.
    EXPECT_EQ(python->entries[2].data,
              std::string(BOM) +
                  "id,name,kind,vendor,installed,executable_path,version,install_location,"
                  "detection_method,status,confidence,adapter,supports_local_history\r\n"
                  "t,T,cli,Örnek,False,,,,,Bulunamadı,0,generic,False\r\n");
    // No transfers: a five-column header and no rows, unlike the ten columns written alongside a
    // transfer.
    EXPECT_EQ(python->entries[3].data,
              std::string(BOM) + "id,created_at,source_tool,target_tool,status\r\n");
}

}  // namespace
}  // namespace qv
