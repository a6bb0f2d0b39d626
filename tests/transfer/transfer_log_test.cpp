/*
 * Checks the transfer log: appending records as JSON lines, the exact line format, and how
 * load_transfer_log reads the file back newest first. It also checks that bad lines are skipped,
 * only a limited tail is read, every line ending splits lines, and a file that is not UTF-8 gives
 * nothing. Hand-built lines test the reader separately from the writer. The last test checks the
 * default path under QUENVARRO_HOME.
 */
#include "transfer/transfer_log.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/state_dir.h"
#include "support/scoped_env.h"
#include "support/test_support.h"

namespace qv {
namespace {

namespace stdfs = std::filesystem;

// Every field gets a fixed value. target also sets the output path, so records for different
// targets differ in two fields.
TransferRecord make_record(const std::string& target, const std::string& id = "t1") {
    TransferRecord r;
    r.id = id;
    r.created_at = "2026-01-02T03:04:05.000006+00:00";
    r.source_tool = "Claude Code";
    r.target_tool = target;
    r.conversation_count = 2;
    r.output_path = "/out/batch/" + target;
    r.workspace_path = "/work/project";
    r.status = "Hazır";
    r.notes = "";
    return r;
}

// A valid log line with the given id, built by hand so the reader is not
// only checked against its own writer.
std::string line_with_id(const std::string& id) {
    // One complete JSON object with every key. The id also ends the record_uid, so id "7" gives
    // record_uid "u7".
    return R"({"id": ")" + id +
           R"(", "created_at": "c", "source_tool": "s", "target_tool": "t", "conversation_count": 1, )"
           R"("output_path": "o", "workspace_path": "w", "status": "ok", "notes": "", "record_uid": "u)" +
           id + "\"}";
}

std::vector<std::string> ids_of(const std::vector<TransferRecord>& records) {
    std::vector<std::string> ids;
    for (const auto& r : records) ids.push_back(r.id);
    return ids;
}

TEST(TransferLog, MissingLogIsEmptyAndAppendsReadBackNewestFirst) {
    test::TempDir dir;
    const auto path = dir / "state" / "transfers.jsonl";
    // A log file that does not exist loads as an empty list, not an error.
    EXPECT_TRUE(load_transfer_log(path).empty());

    const TransferRecord first = make_record("Codex", "a");
    const TransferRecord second = make_record("Cursor", "b");
    detail::append_log(path, first);
    detail::append_log(path, second);

    const std::string bytes = test::read_bytes(path);
    // Each append adds exactly transfer_log_line of the record, newline included, so the file is
    // the two lines back to back.
    EXPECT_EQ(bytes, transfer_log_line(first) + transfer_log_line(second));
    const auto loaded = load_transfer_log(path);
    ASSERT_EQ(loaded.size(), 2u);
    // Newest first: the record appended last comes back first.
    EXPECT_EQ(loaded[0], second);
    EXPECT_EQ(loaded[1], first);
}

TEST(TransferLog, LineHasFixedKeyOrderSeparatorsAndTurkishLettersAsThemselves) {
    TransferRecord r = make_record("Gemini CLI");
    r.notes = "İçerik şöyle: “ğüç”";
    r.record_uid = "0123456789abcdef0123456789abcdef";
    EXPECT_EQ(
        transfer_log_line(r),
        R"({"id": "t1", "created_at": "2026-01-02T03:04:05.000006+00:00", "source_tool": "Claude Code", )"
        R"("target_tool": "Gemini CLI", "conversation_count": 2, "output_path": "/out/batch/Gemini CLI", )"
        R"("workspace_path": "/work/project", "status": "Hazır", "notes": "İçerik şöyle: “ğüç”", )"
        R"("record_uid": "0123456789abcdef0123456789abcdef"})"
        "\n");
}

TEST(TransferLog, BadLinesAreSkippedAndTheRestLoadsNewestFirst) {
    test::TempDir dir;
    // The valid line for id "x" is reopened before its closing brace to add an unknown member;
    // such a line is skipped.
    const std::string extra_member =
        line_with_id("x").substr(0, line_with_id("x").size() - 1) + R"(, "extra": 1})";
    const std::string missing_status =
        R"({"id": "m", "created_at": "c", "source_tool": "s", "target_tool": "t", )"
        R"("conversation_count": 1, "output_path": "o", "workspace_path": "w"})";
    const std::string count_no_number =
        R"({"id": "n", "created_at": "c", "source_tool": "s", "target_tool": "t", )"
        R"("conversation_count": "many", "output_path": "o", "workspace_path": "w", )"
        R"("status": "ok"})";
    // Of the eight lines (one empty, one an array, one not JSON, one missing status, one with a
    // text count), only ids 1 and 2 load.
    const auto path =
        dir.write("transfers.jsonl", line_with_id("1") + "\n" + extra_member + "\n\n" + "[1, 2]\n" +
                                         "not json at all\n" + missing_status + "\n" +
                                         count_no_number + "\n" + line_with_id("2") + "\n");
    EXPECT_EQ(ids_of(load_transfer_log(path)), (std::vector<std::string>{"2", "1"}));
}

TEST(TransferLog, AbsentNotesAndRecordUidTakeTheirDefaults) {
    test::TempDir dir;
    const auto path =
        dir.write("transfers.jsonl",
                  R"({"id": "a", "created_at": "c", "source_tool": "s", "target_tool": "t", )"
                  R"("conversation_count": 3, "output_path": "o", "workspace_path": "w", )"
                  R"("status": "ok"})");
    const auto loaded = load_transfer_log(path);
    ASSERT_EQ(loaded.size(), 1u);
    EXPECT_EQ(loaded[0].notes, "");
    EXPECT_EQ(loaded[0].conversation_count, 3);
    // Without record_uid, the loader makes a 32-digit lowercase hex one; notes default to empty.
    EXPECT_EQ(loaded[0].record_uid.size(), 32u);
    EXPECT_EQ(loaded[0].record_uid.find_first_not_of("0123456789abcdef"), std::string::npos);
}

TEST(TransferLog, OnlyTheLastLimitLinesAreRead) {
    test::TempDir dir;
    std::string log;
    // 510 lines against the default limit of 500: the oldest ten are dropped, so ids run from 509
    // down to 10. A limit of 0 reads nothing.
    for (int i = 0; i < 510; ++i) log += line_with_id(std::to_string(i)) + "\n";
    const auto path = dir.write("transfers.jsonl", log);
    const auto loaded = load_transfer_log(path);
    ASSERT_EQ(loaded.size(), 500u);
    EXPECT_EQ(loaded.front().id, "509");
    EXPECT_EQ(loaded.back().id, "10");
    EXPECT_EQ(ids_of(load_transfer_log(path, 2)), (std::vector<std::string>{"509", "508"}));
    EXPECT_TRUE(load_transfer_log(path, 0).empty());
}

TEST(TransferLog, EveryLineEndingSplitsLines) {
    test::TempDir dir;
    const auto path =
        dir.write("transfers.jsonl", line_with_id("lf") + "\n" + line_with_id("crlf") + "\r\n" +
                                         line_with_id("cr") + "\r" + line_with_id("last"));
    // LF, CRLF and a lone CR each end a line, and the last line needs no ending.
    EXPECT_EQ(ids_of(load_transfer_log(path)),
              (std::vector<std::string>{"last", "cr", "crlf", "lf"}));
    // The empty line between two endings counts towards the limit.
    const auto blank = dir.write("blank.jsonl", line_with_id("a") + "\n\n");
    // a\n\n ends with that empty line, so a limit of 1 takes only it and returns nothing.
    EXPECT_EQ(ids_of(load_transfer_log(blank, 1)), (std::vector<std::string>{}));
}

TEST(TransferLog, LogThatIsNotUtf8GivesAnEmptyHistory) {
    test::TempDir dir;
    const auto path = dir.write(
        "transfers.jsonl", line_with_id("a") + "\n\xff\xfe broken\n" + line_with_id("b") + "\n");
    // One invalid byte anywhere empties the whole history, including the valid lines around it.
    EXPECT_TRUE(load_transfer_log(path).empty());
}

TEST(TransferLog, OnlyTheEndOfAHugeLogIsRead) {
    test::TempDir dir;
    // This first line alone is longer than MAX_TRANSFER_LOG_TAIL_BYTES, so the read starts inside
    // it. The cut line fails to parse, and the two lines after it still load.
    std::string log =
        R"({"id": "huge", "notes": ")" + std::string(MAX_TRANSFER_LOG_TAIL_BYTES, 'x') + "\"}\n";
    log += line_with_id("a") + "\n" + line_with_id("b") + "\n";
    const auto path = dir.write("transfers.jsonl", log);
    EXPECT_EQ(ids_of(load_transfer_log(path)), (std::vector<std::string>{"b", "a"}));
}

TEST(TransferLog, AppendAfterAnAppendCutShortKeepsTheNewRecord) {
    test::TempDir dir;
    // The file ends partway through a line with no newline. The append must start a fresh line, or
    // the new record would merge with the torn one and fail to parse.
    const auto path =
        dir.write("transfers.jsonl", line_with_id("old") + "\n" + R"({"id": "torn", "crea)");
    detail::append_log(path, make_record("Codex", "new"));
    EXPECT_EQ(ids_of(load_transfer_log(path)), (std::vector<std::string>{"new", "old"}));
}

TEST(TransferLog, AppendThatCannotCreateTheFolderThrows) {
    test::TempDir dir;
    // A regular file named state sits where the folder should be, so creating the folder fails and
    // append_log throws filesystem_error.
    const auto blocker = dir.write("state", "a file where the folder should be");
    EXPECT_THROW(detail::append_log(blocker / "transfers.jsonl", make_record("Codex")),
                 stdfs::filesystem_error);
}

TEST(TransferLog, DefaultLogLivesInTheStateFolderOfTheHome) {
    test::TempDir home;
    const test::ScopedEnv home_env("QUENVARRO_HOME", home.path().string());
    // The overloads without a path use this location under the home's state folder.
    EXPECT_EQ(transfer_log_path(), home / ".quenvarro-studio" / "transfers.jsonl");
    detail::append_log(make_record("Codex", "in-home"));
    EXPECT_TRUE(stdfs::is_regular_file(home / ".quenvarro-studio" / "transfers.jsonl"));
    EXPECT_EQ(ids_of(load_transfer_log()), (std::vector<std::string>{"in-home"}));
}

}  // namespace
}  // namespace qv
