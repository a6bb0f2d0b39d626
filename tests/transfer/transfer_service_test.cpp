#include "transfer/transfer_service.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "core/errors.h"
#include "core/fs/files.h"
#include "core/json/parse.h"
#include "core/json/write.h"
#include "core/security/redaction.h"
#include "support/progress_recorder.h"
#include "support/record_fixtures.h"
#include "support/scoped_env.h"
#include "support/test_support.h"

namespace qv {
namespace {

namespace stdfs = std::filesystem;
using test::make_conversation;
using test::make_target;

constexpr std::string_view BOM = "\xEF\xBB\xBF";
const std::string OPENAI_KEY = "sk-proj-ABCDEFGHIJKLMNOPQRSTUVWX";

class TransferServiceTest : public ::testing::Test {
  protected:
    TransferOptions options() const {
        TransferOptions o;
        o.workspace_path = (dir / "proje").string();
        o.output_root = (dir / "out").string();
        o.launch_targets = false;
        return o;
    }

    // Every file below `folder`, as paths relative to it ("/" between steps).
    static std::vector<std::string> files_below(const stdfs::path& folder) {
        std::vector<std::string> out;
        for (const auto& entry : stdfs::recursive_directory_iterator(folder)) {
            if (entry.is_regular_file())
                out.push_back(fs::path_text(stdfs::relative(entry.path(), folder)));
        }
        std::sort(out.begin(), out.end());
        return out;
    }

    test::TempDir dir;
    test::ScopedEnv home{"QUENVARRO_HOME", (dir / "home").string()};
    test::ScopedTimeZone zone{"TRT-3"};
    stdfs::path log_path = dir / "home" / ".quenvarro-studio" / "transfers.jsonl";
    TransferService service{log_path, [] { return test::fixed_moment(); }};
};

TEST_F(TransferServiceTest, PackageTextsHaveTheirExactBytes) {
    const std::vector<Conversation> conversations = {
        make_conversation("c1", "Girişi düzelt", "Claude Code", {"Merhaba", "Tamam"}),
        make_conversation("c2", "API anahtarı " + OPENAI_KEY, "Aider", {"Bir"})};
    const DetectedTool codex = make_target("codex", "Codex CLI", "cli", "/opt/codex/bin/codex");
    const TransferResult result = service.transfer(conversations, {codex}, options());

    const std::string ws = fs::path_text(stdfs::canonical(dir / "proje"));
    const stdfs::path batch = stdfs::canonical(dir / "out") / "20260102-060405-678-5896e0c9";
    const stdfs::path package = batch / "Codex CLI";
    EXPECT_EQ(result.root_path, fs::path_text(batch));
    EXPECT_EQ(result.package_paths, std::vector<std::string>{fs::path_text(package)});

    EXPECT_EQ(test::read_bytes(package / "HANDOFF.md"),
              std::string(BOM) +
                  "# Quenvarro Handoff · Codex CLI\n"
                  "\n"
                  "Bu paket **Quenvarro Studio** tarafından güvenli aktarım için üretildi.\n"
                  "Kaynak sohbet veritabanlarına yazılmadı; veriler yalnızca okundu ve standart "
                  "formata çevrildi.\n"
                  "\n"
                  "## Hedef\n"
                  "\n"
                  "- Hedef araç: **Codex CLI**\n"
                  "- Kaynak araçlar: **Aider, Claude Code**\n"
                  "- Proje klasörü: `" +
                  ws +
                  "`\n"
                  "- Paket klasörü: `" +
                  fs::path_text(package) +
                  "`\n"
                  "\n"
                  "## Devam talimatı\n"
                  "\n"
                  "1. `conversations/` klasöründeki Markdown dosyalarını sıra numarasına göre "
                  "oku.\n"
                  "2. Konuşmalardaki istekleri mevcut proje dosyalarıyla doğrula; eski veya "
                  "çelişkili talimatları körü körüne uygulama.\n"
                  "3. Önce mevcut proje durumunu, tamamlanan işleri, açık sorunları ve sonraki "
                  "somut adımı kısa şekilde çıkar.\n"
                  "4. Kod değişikliğine başlamadan önce ilgili dosyaları incele ve mevcut "
                  "mimariye uy.\n"
                  "5. Gizli değerleri, kimlik bilgilerini ve erişim belirteçlerini çıktıya geri "
                  "yazma.\n"
                  "6. Sohbet birden fazlaysa ortak hedefi birleştir; birbirinden bağımsız işleri "
                  "ayrı iş paketleri olarak tut.\n"
                  "7. Kaldığı yerden devam et ve yapılan değişiklikleri test et.\n"
                  "\n"
                  "## Aktarılan sohbetler\n"
                  "\n"
                  "- `001` · Girişi düzelt (2 mesaj)\n"
                  "- `002` · API anahtarı [MASKELENDİ:OPENAI_KEY] (1 mesaj)\n"
                  "\n"
                  "## Kanonik veri\n"
                  "\n"
                  "Her sohbet hem okunabilir `.md` hem de makine tarafından işlenebilir `.json` "
                  "olarak bulunur. `manifest.json`, kaynak ve aktarım metadatasını içerir.\n");

    EXPECT_EQ(
        test::read_bytes(package / "manifest.json"),
        "{\n"
        "  \"schema\": \"quenvarro.transfer.v1\",\n"
        "  \"batch_id\": \"5896e0c97a6afaeccd59\",\n"
        "  \"created_at\": \"2026-01-02T03:04:05.678901+00:00\",\n"
        "  \"target\": {\n"
        "    \"id\": \"codex\",\n"
        "    \"name\": \"Codex CLI\",\n"
        "    \"kind\": \"cli\",\n"
        "    \"vendor\": \"Örnek\",\n"
        "    \"installed\": true,\n"
        "    \"executable_path\": \"/opt/codex/bin/codex\",\n"
        "    \"version\": \"\",\n"
        "    \"install_location\": \"\",\n"
        "    \"detection_method\": \"\",\n"
        "    \"status\": \"Yüklü\",\n"
        "    \"confidence\": 0,\n"
        "    \"adapter\": \"generic\",\n"
        "    \"supports_local_history\": false\n"
        "  },\n"
        "  \"workspace_path\": \"" +
            ws +
            "\",\n"
            "  \"safe_mode\": true,\n"
            "  \"redacted\": true,\n"
            "  \"conversations\": [\n"
            "    {\n"
            "      \"id\": \"c1\",\n"
            "      \"title\": \"Girişi düzelt\",\n"
            "      \"source_tool\": \"Claude Code\",\n"
            "      \"message_count\": 2,\n"
            "      \"markdown\": \"conversations/001-Girişi düzelt.md\",\n"
            "      \"json\": \"conversations/001-Girişi düzelt.json\"\n"
            "    },\n"
            "    {\n"
            "      \"id\": \"c2\",\n"
            "      \"title\": \"API anahtarı [MASKELENDİ:OPENAI_KEY]\",\n"
            "      \"source_tool\": \"Aider\",\n"
            "      \"message_count\": 1,\n"
            "      \"markdown\": \"conversations/002-API anahtarı "
            "[MASKELENDİ_OPENAI_KEY].md\",\n"
            "      \"json\": \"conversations/002-API anahtarı [MASKELENDİ_OPENAI_KEY].json\"\n"
            "    }\n"
            "  ]\n"
            "}");

    EXPECT_EQ(test::read_bytes(package / "OPEN_TARGET.bat"),
              "@echo off\r\n"
              "chcp 65001 >nul\r\n"
              "setlocal DisableDelayedExpansion\r\n"
              "cd /d \"" +
                  ws +
                  "\"\r\n"
                  "\"/opt/codex/bin/codex\"\r\n"
                  "if errorlevel 1 echo. & echo Hedef arac hata kodu dondurdu.\r\n"
                  "pause\r\n");

    EXPECT_EQ(test::read_bytes(dir / "proje" / ".quenvarro" / "latest-codex.md"),
              std::string(BOM) + "# Quenvarro son aktarım · Codex CLI\n\nHandoff dosyası: `" +
                  fs::path_text(package / "HANDOFF.md") +
                  "`\n\nBu işaretçi proje dosyalarını değiştirmez; yalnızca son aktarım "
                  "paketinin yerini gösterir.\n");

    EXPECT_EQ(result.clipboard_text,
              "Quenvarro Studio aktarımı hazır.\nPaket kökü: " + fs::path_text(batch) +
                  "\nSohbet sayısı: 2\nHedef araçta HANDOFF.md "
                  "dosyasını açın ve talimatı uygulayın.");
}

TEST_F(TransferServiceTest, ConversationFilesAreTheirMaskedFormsAndKeepCrLf) {
    Conversation c =
        make_conversation("c1", "Başlık", "Claude Code",
                          {"satır bir\r\nsatır iki\nBearer abcdefghijklmnopqrstuvwxyz0123",
                           "  password=hunter2hunter2  "});
    c.metadata.append_unchecked("token", "ghp_" + std::string(30, 'a'));
    c.metadata.append_unchecked("count", 3);
    c.messages[1].tool_name = "postgres://user:pass@host/db";
    c.messages[1].metadata.append_unchecked("nested", json::Object{{"k", OPENAI_KEY}});
    c.source_path = "/home/x/" + OPENAI_KEY + ".jsonl";
    const DetectedTool target = make_target("t", "Hedef");

    const TransferResult masked = service.transfer({c}, {target}, options());
    const stdfs::path folder = stdfs::path(masked.package_paths[0]) / "conversations";
    const std::string md = test::read_bytes(folder / "001-Başlık.md");
    const std::string json = test::read_bytes(folder / "001-Başlık.json");
    EXPECT_EQ(md, std::string(BOM) + c.to_markdown([](std::string_view text) {
        return security::redact_secrets(text);
    }));
    EXPECT_EQ(json, json::write_indented(security::redact_structure(c.to_dict()), 2));
    EXPECT_NE(md.find("satır bir\r\nsatır iki\n"), std::string::npos);
    EXPECT_EQ(md.find("\r\r"), std::string::npos);
    for (const std::string& secret : {OPENAI_KEY, std::string("hunter2"), std::string("ghp_"),
                                      std::string("user:pass"), std::string("abcdefghijklmnop")}) {
        EXPECT_EQ(md.find(secret), std::string::npos) << secret;
        EXPECT_EQ(json.find(secret), std::string::npos) << secret;
    }

    TransferOptions plain = options();
    plain.redact_sensitive_data = false;
    plain.output_root = (dir / "plain").string();
    const TransferResult unmasked = service.transfer({c}, {target}, plain);
    const stdfs::path plain_folder = stdfs::path(unmasked.package_paths[0]) / "conversations";
    EXPECT_EQ(test::read_bytes(plain_folder / "001-Başlık.md"), std::string(BOM) + c.to_markdown());
    EXPECT_EQ(test::read_bytes(plain_folder / "001-Başlık.json"),
              json::write_indented(c.to_dict(), 2));
}

TEST_F(TransferServiceTest, OneBatchPerTransferOnePackageArchiveRecordAndLogLinePerTarget) {
    const std::vector<Conversation> conversations = {
        make_conversation("c1", "Bir", "Claude Code", {"a"}),
        make_conversation("c2", "İki", "Claude Code", {"b", "c"})};
    const std::vector<DetectedTool> targets = {make_target("codex", "Codex CLI"),
                                               make_target("gemini", "Gemini 2.5 CLI")};
    test::ProgressRecorder recorder;
    const TransferResult result =
        service.transfer(conversations, targets, options(), recorder.callback());

    const stdfs::path batch(result.root_path);
    EXPECT_EQ(
        files_below(batch),
        (std::vector<std::string>{
            "Codex CLI.zip", "Codex CLI/HANDOFF.md", "Codex CLI/OPEN_TARGET.bat",
            "Codex CLI/conversations/001-Bir.json", "Codex CLI/conversations/001-Bir.md",
            "Codex CLI/conversations/002-İki.json", "Codex CLI/conversations/002-İki.md",
            "Codex CLI/manifest.json", "Gemini 2.5 CLI.zip", "Gemini 2.5 CLI/HANDOFF.md",
            "Gemini 2.5 CLI/OPEN_TARGET.bat", "Gemini 2.5 CLI/conversations/001-Bir.json",
            "Gemini 2.5 CLI/conversations/001-Bir.md", "Gemini 2.5 CLI/conversations/002-İki.json",
            "Gemini 2.5 CLI/conversations/002-İki.md", "Gemini 2.5 CLI/manifest.json"}));
    EXPECT_EQ(result.zip_paths,
              (std::vector<std::string>{fs::path_text(batch / "Codex CLI.zip"),
                                        fs::path_text(batch / "Gemini 2.5 CLI.zip")}));
    // The second package holds the same conversation files.
    EXPECT_EQ(test::read_bytes(batch / "Codex CLI/conversations/002-İki.json"),
              test::read_bytes(batch / "Gemini 2.5 CLI/conversations/002-İki.json"));

    ASSERT_EQ(result.records.size(), 2u);
    for (std::size_t t = 0; t < 2; ++t) {
        const TransferRecord& r = result.records[t];
        const auto manifest =
            json::parse(test::read_bytes(stdfs::path(result.package_paths[t]) / "manifest.json"));
        ASSERT_TRUE(manifest.ok());
        const std::string batch_id = manifest.value().find("batch_id")->as_text();
        EXPECT_EQ(batch_id, "4f417a25bab0dafd46fc");
        EXPECT_EQ(r.id, stable_id({batch_id, targets[t].id()}));
        EXPECT_EQ(r.created_at, "2026-01-02T03:04:05.678901+00:00");
        EXPECT_EQ(r.source_tool, "Claude Code");
        EXPECT_EQ(r.target_tool, targets[t].name());
        EXPECT_EQ(r.conversation_count, 2);
        EXPECT_EQ(r.output_path, result.zip_paths[t]);
        EXPECT_EQ(r.workspace_path, fs::path_text(stdfs::canonical(dir / "proje")));
        EXPECT_EQ(r.status, "Hazır");
        EXPECT_EQ(r.notes, "Salt okunur kaynak; hedefe evrensel handoff paketi üretildi.");
    }
    EXPECT_EQ(test::read_bytes(log_path),
              transfer_log_line(result.records[0]) + transfer_log_line(result.records[1]));

    recorder.expect({{0.225, "Paket hazırlanıyor: Codex CLI"},
                     {0.45, "Paket hazırlanıyor: Codex CLI"},
                     {0.675, "Paket hazırlanıyor: Gemini 2.5 CLI"},
                     {0.9, "Paket hazırlanıyor: Gemini 2.5 CLI"},
                     {1.0, "Aktarım paketleri hazır"}});
}

TEST_F(TransferServiceTest, ArchivesHoldThePackageFolderAsRealClientsReadIt) {
    const Conversation c = make_conversation("c1", "Bir", "Claude Code", {"a\r\nb", "c"});
    const TransferResult result = service.transfer({c}, {make_target("x", "X 1.0")}, options());
    const stdfs::path batch(result.root_path);
    const auto python = test::read_zip_with_python(batch / "X 1.0.zip");
    if (!python) GTEST_SKIP() << test::client_missing_message("python3");
    ASSERT_EQ(python->error, "");
    std::vector<std::string> names;
    for (const auto& entry : python->entries) {
        names.push_back(entry.name);
        EXPECT_EQ(entry.method, 8);
        EXPECT_EQ(entry.data, test::read_bytes(batch / fs::path_from_text(entry.name)))
            << entry.name;
    }
    // Write order: the conversations, then the index files.
    EXPECT_EQ(names, (std::vector<std::string>{
                         "X 1.0/conversations/001-Bir.md", "X 1.0/conversations/001-Bir.json",
                         "X 1.0/HANDOFF.md", "X 1.0/manifest.json", "X 1.0/OPEN_TARGET.bat"}));
    const auto unzip = test::test_zip_with_unzip(batch / "X 1.0.zip");
    if (!unzip) GTEST_SKIP() << test::client_missing_message("unzip");
    EXPECT_EQ(unzip->exit_code, 0) << unzip->out;
}

TEST_F(TransferServiceTest, HostileIdsAndTitlesNeverLeaveThePackage) {
    const std::vector<Conversation> conversations = {
        make_conversation("..\\..\\AppData\\Roaming\\evil", "", "Eski", {"a"}),
        make_conversation("../../../etc/passwd", "..", "Eski", {"b"}),
        make_conversation("..", " . _ ", "Eski", {"c"}),
        make_conversation("CON", "", "Eski", {"d"})};
    const DetectedTool target = make_target("../../evil", "..");
    const TransferResult result = service.transfer(conversations, {target}, options());
    const stdfs::path batch(result.root_path);
    EXPECT_EQ(
        files_below(dir / "out"),
        (std::vector<std::string>{
            "20260102-060405-678-cbd60e0b/evil.zip", "20260102-060405-678-cbd60e0b/evil/HANDOFF.md",
            "20260102-060405-678-cbd60e0b/evil/OPEN_TARGET.bat",
            "20260102-060405-678-cbd60e0b/evil/conversations/001-AppData_Roaming_evil.json",
            "20260102-060405-678-cbd60e0b/evil/conversations/001-AppData_Roaming_evil.md",
            "20260102-060405-678-cbd60e0b/evil/conversations/002-etc_passwd.json",
            "20260102-060405-678-cbd60e0b/evil/conversations/002-etc_passwd.md",
            "20260102-060405-678-cbd60e0b/evil/conversations/003-sohbet.json",
            "20260102-060405-678-cbd60e0b/evil/conversations/003-sohbet.md",
            "20260102-060405-678-cbd60e0b/evil/conversations/004-_CON.json",
            "20260102-060405-678-cbd60e0b/evil/conversations/004-_CON.md",
            "20260102-060405-678-cbd60e0b/evil/manifest.json"}));
    EXPECT_EQ(files_below(dir / "proje"), std::vector<std::string>{".quenvarro/latest-evil.md"});
}

TEST_F(TransferServiceTest, SecretsInTitlesReachNoNameWhenMasked) {
    // A secret in a title; and a secret in an id that stands in for an empty
    // title (the id itself is shown as it is, as the conversation's id).
    const std::vector<Conversation> conversations = {
        make_conversation("c1", "Anahtar " + OPENAI_KEY, "Claude Code", {"x"}),
        make_conversation("id-" + OPENAI_KEY, "", "Claude Code", {"y"})};
    const TransferResult result =
        service.transfer(conversations, {make_target("t", "Hedef")}, options());
    const stdfs::path batch(result.root_path);
    for (const std::string& file : files_below(batch))
        EXPECT_EQ(file.find(OPENAI_KEY), std::string::npos) << file;
    EXPECT_TRUE(
        stdfs::exists(batch / "Hedef/conversations/001-Anahtar [MASKELENDİ_OPENAI_KEY].md"));
    EXPECT_TRUE(stdfs::exists(batch / "Hedef/conversations/002-id-[MASKELENDİ_OPENAI_KEY].md"));
    for (const char* file : {"Hedef/HANDOFF.md", "Hedef/manifest.json"}) {
        const std::string text = test::read_bytes(batch / file);
        EXPECT_EQ(text.find("Anahtar " + OPENAI_KEY), std::string::npos) << file;
        EXPECT_NE(text.find("Anahtar [MASKELENDİ:OPENAI_KEY]"), std::string::npos) << file;
    }
    const auto python = test::read_zip_with_python(batch / "Hedef.zip");
    if (!python) GTEST_SKIP() << test::client_missing_message("python3");
    ASSERT_EQ(python->entries.size(), 7u);
    for (const auto& entry : python->entries)
        EXPECT_EQ(entry.name.find(OPENAI_KEY), std::string::npos) << entry.name;
}

TEST_F(TransferServiceTest, TargetsWhoseNamesMeetKeepPackagesOfTheirOwn) {
    const Conversation c = make_conversation("c1", "Bir", "Claude Code", {"x"});
    const std::vector<DetectedTool> targets = {make_target("codex", "Codex"),
                                               make_target("codex-web", "codex"),
                                               make_target("codex-zip", "CODEX.zip")};
    const TransferResult result = service.transfer({c}, targets, options());
    const stdfs::path batch(result.root_path);
    EXPECT_EQ(result.package_paths,
              (std::vector<std::string>{fs::path_text(batch / "Codex"),
                                        fs::path_text(batch / "codex-codex-web"),
                                        fs::path_text(batch / "CODEX.zip-codex-zip")}));
    for (std::size_t t = 0; t < targets.size(); ++t) {
        const auto manifest =
            json::parse(test::read_bytes(stdfs::path(result.package_paths[t]) / "manifest.json"));
        ASSERT_TRUE(manifest.ok());
        EXPECT_EQ(manifest.value().find("target")->find("id")->as_text(), targets[t].id());
        EXPECT_TRUE(stdfs::is_regular_file(result.zip_paths[t]));
    }
}

TEST_F(TransferServiceTest, OptionsTurnArchivesPointerAndLogOff) {
    TransferOptions o = options();
    o.create_zip = false;
    o.write_project_pointer = false;
    o.persist_log = false;
    const TransferResult result = service.transfer(
        {make_conversation("c1", "Bir", "Claude Code", {"x"})}, {make_target("t", "Hedef")}, o);
    EXPECT_TRUE(result.zip_paths.empty());
    EXPECT_EQ(result.records[0].output_path, result.package_paths[0]);
    EXPECT_FALSE(stdfs::exists(stdfs::path(result.root_path) / "Hedef.zip"));
    EXPECT_FALSE(stdfs::exists(dir / "proje" / ".quenvarro"));
    EXPECT_FALSE(stdfs::exists(log_path));
}

TEST_F(TransferServiceTest, EmptySelectionsAndAnExistingBatchFolderEndTheTransfer) {
    const Conversation c = make_conversation("c1", "Bir", "Claude Code", {"x"});
    const DetectedTool t = make_target("codex", "Codex CLI");
    try {
        service.transfer({}, {t}, options());
        FAIL();
    } catch (const ValueError& e) {
        EXPECT_STREQ(e.what(), "Aktarılacak en az bir sohbet seçilmelidir.");
    }
    try {
        service.transfer({c}, {}, options());
        FAIL();
    } catch (const ValueError& e) {
        EXPECT_STREQ(e.what(), "En az bir hedef araç seçilmelidir.");
    }
    EXPECT_FALSE(stdfs::exists(dir / "out"));

    service.transfer({c}, {t}, options());
    // The same moment, the same ids: the same batch folder.
    try {
        service.transfer({c}, {t}, options());
        FAIL();
    } catch (const stdfs::filesystem_error& e) {
        EXPECT_EQ(e.code(), std::errc::file_exists);
    }
}

TEST_F(TransferServiceTest, FoldersGivenWithATildeAndVariablesAreResolved) {
    test::ScopedEnv projects("QV_PROJECTS", "projeler");
    TransferOptions o = options();
    o.workspace_path = "~/$QV_PROJECTS/uygulama";
    o.output_root = "";
    stdfs::create_directories(dir / "home" / "Documents");
    const TransferResult result = service.transfer(
        {make_conversation("c1", "Bir", "Claude Code", {"x"})}, {make_target("t", "Hedef")}, o);
    EXPECT_TRUE(stdfs::is_directory(dir / "home" / "projeler" / "uygulama" / ".quenvarro"));
    EXPECT_EQ(stdfs::path(result.root_path).parent_path(),
              stdfs::canonical(dir / "home" / "Documents" / "Quenvarro Studio" / "Transfers"));
}

}  // namespace
}  // namespace qv
