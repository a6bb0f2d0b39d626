// Every kind of file the program writes, killed with SIGKILL at many points
// of the write: what is under the target's name afterwards is always the
// old content or the complete new one, and the leftovers of the killed
// write are cleaned up by the next write of the same file.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/fs/files.h"
#include "core/json/value.h"
#include "core/models/transfer_record.h"
#include "discovery/cache/discovery_cache.h"
#include "discovery/extraction/file_status.h"
#include "durability/kill_points.h"
#include "export/export_service.h"
#include "roundtrip/document/canonical_writer.h"
#include "roundtrip/document/sample_documents.h"
#include "roundtrip/package/package_codec.h"
#include "roundtrip/workbook/workbook_writer.h"
#include "support/record_fixtures.h"
#include "support/test_support.h"
#include "transfer/transfer_log.h"
#include "transfer/transfer_service.h"

namespace qv {
namespace {

namespace stdfs = std::filesystem;

bool is_temporary(const stdfs::path& path) {
    const std::string name = path.filename().string();
    return name.size() > 5 && name.front() == '.' && name.ends_with(".tmp");
}

std::vector<stdfs::path> temporaries_in(const stdfs::path& folder) {
    std::vector<stdfs::path> found;
    for (const auto& entry : stdfs::recursive_directory_iterator(folder)) {
        if (is_temporary(entry.path())) found.push_back(entry.path());
    }
    return found;
}

// Everything below `root`: relative path → bytes ("<folder>" for folders).
using Tree = std::map<std::string, std::string>;

Tree tree_of(const stdfs::path& root) {
    Tree tree;
    if (!stdfs::exists(root)) return tree;
    for (const auto& entry : stdfs::recursive_directory_iterator(root)) {
        const std::string relative = entry.path().lexically_relative(root).generic_string();
        tree[relative] = entry.is_directory() ? "<folder>" : test::read_bytes(entry.path());
    }
    return tree;
}

// Texts long enough that each file takes many writes.
std::vector<Conversation> archive() {
    std::vector<Conversation> conversations;
    for (int c = 0; c < 6; ++c) {
        std::vector<std::string> texts;
        for (int m = 0; m < 12; ++m) {
            texts.push_back("İleti " + std::to_string(m) + " sk-ant-api03-" + std::string(40, 'K') +
                            " " + std::string(6000, static_cast<char>('a' + (c + m) % 26)));
        }
        Conversation conversation = test::make_conversation(
            "c" + std::to_string(c), "Konu " + std::to_string(c), "Claude Code", std::move(texts));
        conversation.record_uid = std::string(31, '0') + std::to_string(c);
        conversations.push_back(std::move(conversation));
    }
    return conversations;
}

Clock fixed_clock() {
    return [] { return test::fixed_moment(); };
}

class KilledWrite : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { points_ = new test::KillPoints(); }
    static void TearDownTestSuite() {
        delete points_;
        points_ = nullptr;
    }

    // Kills `write` at every chosen point. Before each run the target holds
    // `old_bytes`; after it, the target must hold them or the bytes of a
    // complete write. Then one more write runs to its end, as the next start
    // would, and must leave no temporary in the folder. `whole`, when given,
    // tells a complete new file from others for writes whose bytes differ
    // from run to run; it runs in a child of its own, so that this process
    // starts no threads between the forks.
    void prove_file(const std::string& kind, const stdfs::path& target,
                    const std::string& old_bytes, const std::function<void()>& write,
                    const std::function<bool()>& whole = {}) {
        SCOPED_TRACE(kind + " (" + points_->mode() + ")");
        fs::write_file(target, old_bytes);
        const auto reference = points_->complete(write);
        ASSERT_TRUE(reference.succeeded) << "the write itself fails";
        const std::string new_bytes = test::read_bytes(target);
        ASSERT_NE(new_bytes, old_bytes);
        const auto is_new = [&](const std::string& now) {
            if (!whole) return now == new_bytes;
            return points_
                ->complete([&] {
                    if (!whole()) throw std::runtime_error("incomplete");
                })
                .succeeded;
        };
        if (whole) {
            ASSERT_TRUE(is_new(new_bytes)) << "the complete file must count as whole";
        }

        std::size_t killed = 0;
        const auto steps = test::KillPoints::choose(reference.steps);
        for (const std::size_t step : steps) {
            fs::write_file(target, old_bytes);
            const auto run = points_->kill_at(write, step);
            if (run.killed) ++killed;
            const std::string now = test::read_bytes(target);
            ASSERT_TRUE(now == old_bytes || is_new(now))
                << "killed at step " << step << " of " << reference.steps << ": the target holds "
                << now.size() << " bytes, neither the old " << old_bytes.size() << " nor the new "
                << new_bytes.size();
        }
        EXPECT_GT(killed, steps.size() / 4) << "most runs must really be cut short";

        const auto next = points_->complete(write);
        ASSERT_TRUE(next.succeeded);
        EXPECT_TRUE(is_new(test::read_bytes(target)));
        EXPECT_EQ(temporaries_in(target.parent_path()), std::vector<stdfs::path>{})
            << "the next write must clean up what the killed ones left";
        RecordProperty(kind, std::to_string(steps.size()) + " kill points over " +
                                 std::to_string(reference.steps) + " steps, " +
                                 std::to_string(killed) + " killed");
    }

    static test::KillPoints* points_;
    test::TempDir dir_;
};

test::KillPoints* KilledWrite::points_ = nullptr;

TEST_F(KilledWrite, AtomicFileWriteInPieces) {
    // The settings file, the discovery cache and every export go through
    // this one path; a piecewise writer makes one write per piece.
    const stdfs::path target = dir_ / "settings.json";
    prove_file("atomic write", target, "{\"eski\": true}", [&] {
        fs::write_file_atomic(target, [](const fs::ByteSink& sink) {
            for (int i = 0; i < 64; ++i) sink(std::string(4096, static_cast<char>('A' + i % 26)));
        });
    });
}

TEST_F(KilledWrite, DiscoveryCache) {
    const stdfs::path history = dir_.write("history/a.jsonl", "{}\n");
    const stdfs::path target = dir_ / "state" / "discovery-cache.json";
    stdfs::create_directories(target.parent_path());
    const auto status = discovery::file_status(history).value();
    const DetectedTool tool = test::make_target("claude-code", "Claude Code");
    prove_file("discovery cache", target, "{}", [&] {
        discovery::DiscoveryCache cache(target);
        cache.store(history, status, tool, archive());
        cache.save();
    });
}

TEST_F(KilledWrite, Exports) {
    const ExportService service(fixed_clock());
    const auto conversations = archive();
    const std::vector<DetectedTool> tools = {test::make_target("aider", "Aider")};
    struct Kind {
        std::string name;
        std::string file;
        std::function<void(const stdfs::path&)> write;
    };
    const std::vector<Kind> kinds = {
        {"JSON export", "arsiv.json",
         [&](const stdfs::path& p) { service.export_json(p, conversations, tools); }},
        {"Markdown export", "arsiv.md",
         [&](const stdfs::path& p) { service.export_markdown(p, conversations); }},
        {"CSV bundle", "arsiv.zip",
         [&](const stdfs::path& p) { service.export_csv_bundle(p, conversations, tools); }},
        {"Excel report", "rapor.xlsx",
         [&](const stdfs::path& p) { service.export_excel_report(p, conversations, tools); }},
        {"Excel transfer form", "form.xlsx",
         [&](const stdfs::path& p) {
             service.export_excel_transfer_form(p, conversations, tools);
         }},
    };
    for (const Kind& kind : kinds) {
        const stdfs::path target = dir_ / kind.name / kind.file;
        stdfs::create_directories(target.parent_path());
        prove_file(kind.name, target, "eski dosya", [&] { kind.write(target); });
        if (HasFatalFailure()) return;
    }
}

TEST_F(KilledWrite, RoundTripFiles) {
    const RoundTripDocument document = roundtrip::samples::valid_document();
    const stdfs::path json = dir_ / "json" / "belge.json";
    const stdfs::path workbook = dir_ / "xlsx" / "belge.xlsx";
    stdfs::create_directories(json.parent_path());
    stdfs::create_directories(workbook.parent_path());
    prove_file("canonical JSON", json, "{}", [&] { roundtrip::export_json(json, document); });
    prove_file("workbook", workbook, "eski",
               [&] { roundtrip::write_workbook(document, workbook); });

    // Each package gets an identity of its own: a complete one is one that
    // reads back strictly to the document.
    const stdfs::path package = dir_ / "paket" / "belge.quenvarro";
    stdfs::create_directories(package.parent_path());
    const roundtrip::QuenvarroPackageCodec codec;
    prove_file(
        "package", package, "eski", [&] { codec.write(document, package); },
        [&] { return codec.read(package) == document; });
}

// A transfer writes several things: each package folder (built beside and
// renamed into place), its ZIP, the project pointer and a log record per
// target. Killed anywhere, every one of them is absent or whole, and the
// log holds the old records plus whole new ones.
TEST_F(KilledWrite, Transfer) {
    SCOPED_TRACE(points_->mode());
    const stdfs::path out = dir_ / "out";
    const stdfs::path workspace = dir_ / "proje";
    const stdfs::path log = dir_ / "state" / "transfer_log.jsonl";
    stdfs::create_directories(workspace);
    stdfs::create_directories(log.parent_path());
    TransferRecord old_record;
    old_record.id = "eski";
    old_record.created_at = "2025-01-01T00:00:00";
    old_record.status = "Hazırlandı";
    const std::string old_log = transfer_log_line(old_record);

    const auto conversations = archive();
    const std::vector<DetectedTool> targets = {test::make_target("aider", "Aider"),
                                               test::make_target("codex-cli", "Codex CLI")};
    TransferOptions options;
    options.workspace_path = fs::path_text(workspace);
    options.output_root = fs::path_text(out);
    options.launch_targets = false;
    const TransferService service(log, fixed_clock());
    const auto write = [&] { service.transfer(conversations, targets, options); };
    const auto reset = [&] {
        stdfs::remove_all(out);
        stdfs::remove_all(workspace / ".quenvarro");
        fs::write_file(log, old_log);
    };

    reset();
    const auto reference = points_->complete(write);
    ASSERT_TRUE(reference.succeeded);
    const Tree whole_out = tree_of(out);
    const Tree whole_pointers = tree_of(workspace / ".quenvarro");
    const std::string whole_log = test::read_bytes(log);
    ASSERT_FALSE(whole_out.empty());
    ASSERT_EQ(whole_pointers.size(), 2U);

    std::size_t killed = 0;
    const auto steps = test::KillPoints::choose(reference.steps, 32, 32);
    for (const std::size_t step : steps) {
        reset();
        const auto run = points_->kill_at(write, step);
        if (run.killed) ++killed;
        SCOPED_TRACE("killed at step " + std::to_string(step) + " of " +
                     std::to_string(reference.steps));
        for (const auto& [relative, bytes] : tree_of(out)) {
            const stdfs::path path(relative);
            bool inside_temporary = false;
            for (const auto& part : path) inside_temporary = inside_temporary || is_temporary(part);
            if (inside_temporary) continue;
            const auto expected = whole_out.find(relative);
            ASSERT_NE(expected, whole_out.end()) << relative << " is not part of the transfer";
            // A file below a package folder is only there once the folder is
            // whole, so every file seen must be complete.
            ASSERT_EQ(bytes, expected->second) << relative << " is incomplete";
        }
        for (const auto& [relative, bytes] : tree_of(workspace / ".quenvarro")) {
            if (is_temporary(relative)) continue;
            ASSERT_EQ(bytes, whole_pointers.at(relative)) << relative;
        }
        // The old records, then whole records of the new transfer.
        const std::string now = test::read_bytes(log);
        ASSERT_TRUE(now.starts_with(old_log)) << now;
        ASSERT_TRUE(whole_log.starts_with(now)) << now;
        ASSERT_TRUE(now.ends_with("\n")) << now;
    }
    EXPECT_GT(killed, steps.size() / 4);
    RecordProperty("transfer", std::to_string(steps.size()) + " kill points over " +
                                   std::to_string(reference.steps) + " steps, " +
                                   std::to_string(killed) + " killed");
}

}  // namespace
}  // namespace qv
