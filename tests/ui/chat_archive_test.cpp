#include "ui/chat_archive.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace qv::ui {
namespace {

Conversation chat(std::string id, std::string updated, std::string title = {}) {
    Conversation c;
    c.id = std::move(id);
    c.updated_at = std::move(updated);
    c.title = title.empty() ? c.id : std::move(title);
    return c;
}

std::vector<std::string> titles(const std::vector<Conversation>& archive) {
    std::vector<std::string> out;
    for (const Conversation& c : archive) out.push_back(c.title);
    return out;
}

TEST(ChatArchive, MergeReplacesByIdAppendsTheRestAndSortsNewestFirst) {
    std::vector<Conversation> archive = {
        chat("a", "2025-01-03"),
        chat("b", ""),
        chat("c", "2025-01-01"),
        // A repeated id: the later copy survives in the place of the first.
        chat("a", "2025-01-02", "a-later"),
    };
    std::vector<Conversation> found = {chat("c", "2025-01-05", "c-new"), chat("d", "2025-01-02"),
                                       chat("e", "")};
    const std::string kept_uid = found[0].record_uid;
    merge_conversations(archive, std::move(found));
    // Equal dates keep their order (a-later was first), undated ones last.
    EXPECT_EQ(titles(archive), (std::vector<std::string>{"c-new", "a-later", "d", "b", "e"}));
    EXPECT_EQ(archive[0].record_uid, kept_uid);

    // Merging the same conversations again leaves one copy per id.
    std::vector<Conversation> again = {chat("d", "2025-01-02"), chat("e", "")};
    merge_conversations(archive, std::move(again));
    EXPECT_EQ(archive.size(), 5u);
}

TEST(ChatArchive, ManualToolAndStatusTexts) {
    const DetectedTool tool = make_manual_tool();
    EXPECT_EQ(tool.id(), "manual-import");
    EXPECT_EQ(tool.name(), "Manuel İçe Aktarım");
    EXPECT_EQ(tool.kind(), "manual");
    EXPECT_EQ(tool.adapter(), "generic");
    EXPECT_TRUE(tool.supports_local_history());
    EXPECT_TRUE(tool.installed);
    EXPECT_EQ(tool.status, "Manuel");

    EXPECT_EQ(discovery_status_text("Codex", 3, 10, 0),
              "Codex: 3 sohbet bulundu; toplam arşiv 10 sohbet.");
    EXPECT_EQ(discovery_status_text("Codex", 0, 10, 2),
              "Codex: 0 sohbet bulundu; toplam arşiv 10 sohbet. 2 sohbet boyut sınırını aştığı "
              "için okunamadı.");
}

TEST(ChatArchive, OversizeWarningListsEightFilesAndCountsTheRest) {
    test::TempDir dir;
    std::vector<std::filesystem::path> files;
    for (int i = 0; i < 12; ++i) {
        files.push_back(dir.write("big-" + std::to_string(i) + ".jsonl", ""));
        // Sparse: the size is all that is read. 100 MB, then 150.5 MB (rounds
        // to the even 150) and 151.5 MB (to 152).
        const std::uintmax_t mb = 1048576;
        const std::uintmax_t size = i == 1   ? 150 * mb + mb / 2
                                    : i == 2 ? 151 * mb + mb / 2
                                             : 100 * mb;
        std::filesystem::resize_file(files.back(), size);
    }
    files.push_back(dir / "gone.jsonl");
    std::swap(files[3], files.back());

    const auto listed = describe_oversize_files(files);
    ASSERT_EQ(listed.size(), 8u);
    EXPECT_FALSE(listed[3].size.has_value());
    const std::string text = oversize_warning_text(files.size(), listed);
    EXPECT_EQ(text,
              "13 sohbet 96 MB sınırını aştığı için okunamadı ve listede yer almıyor:\n\n"
              "· big-0.jsonl (100 MB)\n"
              "· big-1.jsonl (150 MB)\n"
              "· big-2.jsonl (152 MB)\n"
              "· gone.jsonl (? MB)\n"
              "· big-4.jsonl (100 MB)\n"
              "· big-5.jsonl (100 MB)\n"
              "· big-6.jsonl (100 MB)\n"
              "· big-7.jsonl (100 MB)\n"
              "· … ve 5 dosya daha");
    EXPECT_EQ(history_file_limit_mb(), 96);
}

}  // namespace
}  // namespace qv::ui
