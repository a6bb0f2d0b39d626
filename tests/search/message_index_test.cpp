#include "search/message_index.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "core/models/conversation.h"
#include "core/text/unicode.h"
#include "search/word_tokens.h"
#include "support/test_support.h"

namespace qv::search {
namespace {

namespace stdfs = std::filesystem;

const std::string OPENAI_KEY = "sk-" + std::string("abcdefghij0123456789ABCD");

Conversation chat(std::string id, std::vector<std::string> texts, std::string tool = "codex",
                  std::string updated = "2026-01-01T00:00:00+00:00") {
    Conversation c;
    c.id = std::move(id);
    c.title = "Kubernetes dağıtımı " + c.id;
    c.source_tool_id = std::move(tool);
    c.source_tool_name = "Zephyrtool";
    c.workspace_path = "/home/u/projects/quasarproject";
    c.updated_at = std::move(updated);
    for (std::size_t i = 0; i < texts.size(); ++i) {
        ChatMessage m;
        m.role = i % 2 == 0 ? "user" : "assistant";
        m.content = std::move(texts[i]);
        m.index = static_cast<int>(i);
        c.messages.push_back(std::move(m));
    }
    return c;
}

std::vector<std::string> ids(const SearchResult& result) {
    std::vector<std::string> out;
    for (const ConversationHit& h : result.conversations) out.push_back(h.id);
    return out;
}

// What a table of queries expects, in any order: the ids found for each.
struct FoundCase {
    const char* query;
    std::vector<std::string> found;
};

void expect_found(const MessageIndex& index, const std::vector<FoundCase>& cases) {
    for (const FoundCase& c : cases) {
        std::vector<std::string> got = ids(index.search(c.query));
        std::sort(got.begin(), got.end());
        std::vector<std::string> want = c.found;
        std::sort(want.begin(), want.end());
        EXPECT_EQ(got, want) << "query: " << c.query;
    }
}

// Conversations recorded in one file of the index, read with SQLite alone.
std::size_t conversations_in(const stdfs::path& file) {
    sqlite3* db = nullptr;
    std::size_t count = 0;
    if (sqlite3_open_v2(file.string().c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* stmt = nullptr;
        sqlite3_prepare_v2(db, "SELECT count(*) FROM conversations", -1, &stmt, nullptr);
        if (stmt != nullptr && sqlite3_step(stmt) == SQLITE_ROW) {
            count = static_cast<std::size_t>(sqlite3_column_int64(stmt, 0));
        }
        sqlite3_finalize(stmt);
    }
    sqlite3_close(db);
    return count;
}

class MessageIndexTest : public ::testing::Test {
  protected:
    stdfs::path file() const { return dir_ / "state" / "search-index.sqlite"; }
    test::TempDir dir_;
};

TEST(WordTokens, CutsCodeAndFoldsTurkishAsTheProgramDoes) {
    struct Case {
        const char* text;
        std::vector<std::string> words;
    };
    const std::vector<Case> cases = {
        {"parse_config_file()", {"parse", "config", "file"}},
        {"core.json.writer v2.1", {"core", "json", "writer", "v2", "1"}},
        {"getUserName", {"getusername"}},
        {"abC ıX x1Y Ab", {"abc", "ıx", "x1y", "ab"}},  // capitals after the first byte
        {"İZMİR'de Izmir izmir", {"izmir", "de", "izmir", "izmir"}},
        {"ılık ILIK", {"ılık", "ilik"}},
        {"STRASSE straße", {"strasse", "strasse"}},
        {"ŞEKER, çiğ köfte!", {"şeker", "çiğ", "köfte"}},
        {"e\xCC\x81t\xC3\xA9", {"e\xCC\x81t\xC3\xA9"}},  // a combining mark stays in its word
        {"ab\xFF"
         "cd",
         {"ab", "cd"}},  // invalid UTF-8 separates
        {"  -- ** ", {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(folded_words(c.text), c.words) << c.text;
    }
}

// Two-byte code points fold through tables; every one of them, alone and
// between ASCII letters, must fold as the program's casefold does (with the
// dot of "İ" dropped), and cut where ICU says a word ends.
TEST(WordTokens, TableFoldingAgreesWithCasefoldForEveryTwoByteCodePoint) {
    for (char32_t c = 0x80; c < 0x800; ++c) {
        std::string one;
        text::append_utf8(c, one);
        std::string expected = text::casefold("Ab" + one + "C");
        for (std::size_t at = expected.find("i\xCC\x87"); at != std::string::npos;
             at = expected.find("i\xCC\x87", at + 1)) {
            expected.erase(at + 1, 2);
        }
        const std::vector<std::string> words = folded_words("Ab" + one + "C");
        if (words.size() == 1) {
            EXPECT_EQ(words[0], expected) << "U+" << std::hex << static_cast<unsigned>(c);
        } else {
            // Not a word character: it separates.
            EXPECT_EQ(words, (std::vector<std::string>{"ab", "c"}))
                << "U+" << std::hex << static_cast<unsigned>(c);
        }
    }
}

TEST_F(MessageIndexTest, FindsMessageTextButNotTitlesToolsOrFolders) {
    MessageIndex index(file());
    const IndexUpdate u = index.update(
        {chat("a", {"How do I run the postgres migration?", "Use the migrate command."}),
         chat("b", {"Hello there"})},
        true);
    EXPECT_EQ(u.indexed, 2u);
    EXPECT_EQ(index.conversation_count(), 2u);
    EXPECT_EQ(index.message_count(), 3u);

    const SearchResult found = index.search("Postgres MIGRATION");
    ASSERT_EQ(ids(found), std::vector<std::string>{"a"});
    const ConversationHit& hit = found.conversations[0];
    EXPECT_EQ(hit.hits, 1u);
    EXPECT_EQ(hit.first_message, 0u);
    EXPECT_EQ(hit.best_message, 0u);
    EXPECT_EQ(hit.title, "Kubernetes dağıtımı a");
    EXPECT_EQ(hit.source_tool_id, "codex");
    EXPECT_FALSE(hit.record_uid.empty());
    EXPECT_EQ(hit.snippet, "How do I run the postgres migration?");
    ASSERT_EQ(hit.marks.size(), 2u);
    EXPECT_EQ(hit.snippet.substr(hit.marks[0].first, hit.marks[0].second - hit.marks[0].first),
              "postgres");
    EXPECT_EQ(hit.snippet.substr(hit.marks[1].first, hit.marks[1].second - hit.marks[1].first),
              "migration");

    // The title, the tool's name and the project folder are the normal
    // filter's fields; full text is only the messages.
    for (const char* query : {"kubernetes", "dağıtımı", "zephyrtool", "quasarproject"}) {
        EXPECT_TRUE(index.search(query).conversations.empty()) << query;
    }
    // Every word must occur in one message.
    EXPECT_TRUE(index.search("postgres hello").conversations.empty());
}

TEST_F(MessageIndexTest, MatchesTurkishFoldingIdentifiersAndTheWordBeingTyped) {
    MessageIndex index(file());
    index.update({chat("tr", {"İzmir'de hava ılık, Şehir merkezi"}),
                  chat("code", {"call parse_config_file() from core.json.writer, then "
                                "getUserName and migration"}),
                  chat("de", {"Die Straße ist lang"})},
                 true);
    const std::vector<FoundCase> cases = {
        {"izmir", {"tr"}},
        {"İZMİR", {"tr"}},
        {"IZMIR", {"tr"}},
        {"ılık", {"tr"}},
        {"ŞEHİR", {"tr"}},
        {"ilik ", {}},  // ı and i stay different letters, as in every folded match
        {"strasse", {"de"}},
        {"config", {"code"}},
        {"parse_config_file", {"code"}},
        {"json.writer", {"code"}},
        {"getusername", {"code"}},
        {"pars", {"code"}},     // the last word is still being typed
        {"pars ", {}},          // ... and no longer
        {"onfig", {}},          // words are found from their start
        {"m", {"tr", "code"}},  // one letter: merkezi, migration
        {"core js", {"code"}},
    };
    expect_found(index, cases);
}

// The word being typed is read as the indexed words it may become, or, when
// there are too many of them, checked against the text of the rows; both
// find the same, with the same hit counts.
TEST_F(MessageIndexTest, TheWordBeingTypedFindsTheSameThroughEitherReading) {
    std::string many;
    for (int i = 0; i < 300; ++i) many += "kelime" + std::to_string(i) + " ";
    MessageIndex index(file());
    index.update({chat("many", {many, "başka bir şey", "kelimeler yine"}),
                  chat("one", {"Kelimeler ve anlamlar"}), chat("other", {"kelebek"})},
                 true);
    const std::vector<FoundCase> cases = {
        {"keli", {"many", "one"}},          // over 256 words: checked in the text
        {"kelimel", {"many", "one"}},       // one word
        {"kelime29", {"many"}},             // kelime29 and kelime290..299
        {"anlamlar kelimele", {"one"}},     // with a whole word before it
        {"anlamlar k", {"one"}},            // the same, checked in the text
        {"şey k", {}},                      // both, but in different messages
        {"kelimez", {}},                    // no such word
        {"kel", {"many", "one", "other"}},  // 302 words
        {"k", {"many", "one", "other"}},
    };
    expect_found(index, cases);
    for (const char* query : {"keli", "kelimel", "k"}) {
        const SearchResult result = index.search(query);
        const auto found = std::find_if(result.conversations.begin(), result.conversations.end(),
                                        [](const ConversationHit& h) { return h.id == "many"; });
        ASSERT_NE(found, result.conversations.end()) << query;
        EXPECT_EQ(found->hits, std::string_view(query) == "kelimel" ? 1U : 2U) << query;
    }
}

// A prefix of many words that only an old conversation holds, behind more
// newer rows than are checked one by one, is still found, whole.
TEST_F(MessageIndexTest, ACommonPrefixIsFoundBehindManyNewerRows) {
    std::string many;
    for (int i = 0; i < 300; ++i) many += "zebra" + std::to_string(i) + " ";
    std::vector<Conversation> archive = {
        chat("old", {many, "filler", many}, "claude-code", "2025-01-01T00:00:00+00:00")};
    for (int c = 0; c < 20; ++c) {
        archive.push_back(chat("new" + std::to_string(c),
                               std::vector<std::string>(600, "plain words only"), "codex",
                               "2026-01-01T00:00:00+00:00"));
    }
    MessageIndex index(file());
    index.update(archive, true);
    for (const char* query : {"z", "zeb", "zebra2"}) {
        const SearchResult result = index.search(query);
        ASSERT_EQ(ids(result), std::vector<std::string>{"old"}) << query;
        EXPECT_EQ(result.conversations[0].hits, 2U) << query;
        EXPECT_FALSE(result.more) << query;
    }
    EXPECT_TRUE(index.search("filler z").conversations.empty());
    EXPECT_EQ(ids(index.search("z", {.tool_id = "claude-code", .limit = 50})),
              std::vector<std::string>{"old"});
    EXPECT_TRUE(index.search("z", {.tool_id = "codex", .limit = 50}).conversations.empty());
    EXPECT_TRUE(index.search("plain z", {.tool_id = "codex", .limit = 50}).conversations.empty());
    const SearchResult plain = index.search("only p", {.tool_id = {}, .limit = 5});
    EXPECT_EQ(plain.conversations.size(), 5U);
    EXPECT_TRUE(plain.more);
}

TEST_F(MessageIndexTest, QueriesAreWordsNeverSyntax) {
    MessageIndex index(file());
    index.update({chat("a", {"NOT this OR that NEAR the body: column"})}, true);
    const std::vector<std::string> hostile = {
        "\"", "\"unbalanced", "a* OR *", "NEAR(", "body:that", "NOT",     "'); DROP TABLE x; --",
        "^",  "{body}: x",    "(((((",   "-",     "\\\"",      "\x01\x02"};
    for (const std::string& q : hostile) {
        EXPECT_NO_THROW(index.search(q)) << q;
    }
    // Operators are plain words here.
    EXPECT_EQ(ids(index.search("NOT")), std::vector<std::string>{"a"});
    EXPECT_EQ(ids(index.search("body: that")), std::vector<std::string>{"a"});
    EXPECT_TRUE(index.search("-").conversations.empty());
    EXPECT_EQ(index.conversation_count(), 1u);
}

TEST_F(MessageIndexTest, UpdatesOnlyWhatChangedAndDropsWhatVanished) {
    MessageIndex index(file());
    std::vector<Conversation> archive = {chat("a", {"alpha first"}), chat("b", {"bravo first"}),
                                         chat("c", {"charlie first"})};
    EXPECT_EQ(index.update(archive, true).indexed, 3u);

    // Same texts: nothing indexed again, even with new record uids and titles.
    archive[0].record_uid = new_record_uid();
    archive[0].title = "renamed";
    IndexUpdate u = index.update(archive, true);
    EXPECT_EQ(u.indexed, 0u);
    EXPECT_EQ(u.unchanged, 3u);
    EXPECT_EQ(u.text_bytes, 0u);
    const SearchResult renamed = index.search("alpha");
    ASSERT_EQ(renamed.conversations.size(), 1u);
    EXPECT_EQ(renamed.conversations[0].record_uid, archive[0].record_uid);
    EXPECT_EQ(renamed.conversations[0].title, "renamed");

    // A changed message and a vanished conversation.
    archive[1].messages[0].content = "bravo second";
    archive.erase(archive.begin() + 2);
    u = index.update(archive, true);
    EXPECT_EQ(u.indexed, 1u);
    EXPECT_EQ(u.unchanged, 1u);
    EXPECT_EQ(u.removed, 1u);
    EXPECT_EQ(ids(index.search("second")), std::vector<std::string>{"b"});
    EXPECT_EQ(ids(index.search("first")), std::vector<std::string>{"a"});
    EXPECT_TRUE(index.search("charlie").conversations.empty());
    EXPECT_EQ(index.message_count(), 2u);

    // The file keeps it: a new process sees the same index.
    MessageIndex again(file());
    EXPECT_FALSE(again.was_rebuilt());
    EXPECT_EQ(ids(again.search("bravo")), std::vector<std::string>{"b"});
    EXPECT_EQ(again.update(archive, true).unchanged, 2u);
}

TEST_F(MessageIndexTest, MasksSecretsUnlessMaskingIsOff) {
    MessageIndex index(file());
    std::vector<Conversation> archive = {chat("s", {"anahtar: " + OPENAI_KEY + " tamam"})};
    index.update(archive, true);
    EXPECT_TRUE(index.masked());
    EXPECT_TRUE(index.search(OPENAI_KEY).conversations.empty());
    const SearchResult masked = index.search("anahtar");
    ASSERT_EQ(masked.conversations.size(), 1u);
    EXPECT_EQ(masked.conversations[0].snippet.find(OPENAI_KEY), std::string::npos);
    EXPECT_NE(masked.conversations[0].snippet.find("MASKELEND"), std::string::npos);
    // Nothing of the key is in the file either.
    for (const char* side : {"", "-wal"}) {
        stdfs::path p = file();
        p += side;
        if (stdfs::exists(p)) {
            EXPECT_EQ(test::read_bytes(p).find("abcdefghij0123456789"), std::string::npos) << side;
        }
    }

    // The other setting indexes every text again.
    const IndexUpdate u = index.update(archive, false);
    EXPECT_EQ(u.indexed, 1u);
    EXPECT_FALSE(index.masked());
    EXPECT_EQ(ids(index.search(OPENAI_KEY)), std::vector<std::string>{"s"});

    // Masking on again: the key is gone from the files, freed pages too.
    EXPECT_EQ(index.update(archive, true).indexed, 1u);
    EXPECT_TRUE(index.search(OPENAI_KEY).conversations.empty());
    for (const stdfs::path& f : {file(), file().parent_path() / "search-index-2.sqlite"}) {
        for (const char* side : {"", "-wal"}) {
            stdfs::path p = f;
            p += side;
            if (stdfs::exists(p)) {
                EXPECT_EQ(test::read_bytes(p).find("abcdefghij0123456789"), std::string::npos)
                    << p.filename();
            }
        }
    }
}

TEST_F(MessageIndexTest, IsBuiltAgainWhenDamagedOrOfAnotherVersion) {
    const std::vector<Conversation> archive = {chat("a", {"alpha text"})};
    struct Case {
        const char* name;
        std::function<void(const stdfs::path&)> spoil;
    };
    const std::vector<Case> cases = {
        {"garbage header",
         [](const stdfs::path& p) {
             std::fstream f(p, std::ios::in | std::ios::out | std::ios::binary);
             f.write("this is no database at all", 26);
         }},
        {"other version",
         [](const stdfs::path& p) {
             sqlite3* db = nullptr;
             ASSERT_EQ(sqlite3_open(p.string().c_str(), &db), SQLITE_OK);
             sqlite3_exec(db, "PRAGMA user_version = 999", nullptr, nullptr, nullptr);
             sqlite3_close(db);
         }},
        {"foreign tables",
         [](const stdfs::path& p) {
             stdfs::remove(p);
             sqlite3* db = nullptr;
             ASSERT_EQ(sqlite3_open(p.string().c_str(), &db), SQLITE_OK);
             sqlite3_exec(db, "CREATE TABLE t(x)", nullptr, nullptr, nullptr);
             sqlite3_close(db);
         }},
        {"cut short", [](const stdfs::path& p) { stdfs::resize_file(p, 1000); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        stdfs::remove_all(dir_.path() / "state");
        {
            MessageIndex index(file());
            index.update(archive, true);
        }
        c.spoil(file());
        MessageIndex index(file());
        // Either the open saw the damage or the update did; both start afresh.
        const IndexUpdate u = index.update(archive, true);
        EXPECT_EQ(u.indexed, 1u);
        EXPECT_EQ(ids(index.search("alpha")), std::vector<std::string>{"a"});
        EXPECT_EQ(index.conversation_count(), 1u);
    }
    // The conversations are shared out over the files; a damaged one is
    // built again from its own share while the other stays as it was.
    std::vector<Conversation> many;
    for (int i = 0; i < 12; ++i) {
        many.push_back(chat("conv-" + std::to_string(i), {"bravo " + std::to_string(i)}));
    }
    for (const stdfs::path& spoiled : {file(), file().parent_path() / "search-index-2.sqlite"}) {
        SCOPED_TRACE(spoiled.filename().string());
        stdfs::remove_all(dir_.path() / "state");
        {
            MessageIndex index(file());
            index.update(many, true);
        }
        ASSERT_TRUE(stdfs::exists(spoiled));
        const std::size_t held = conversations_in(spoiled);
        EXPECT_GT(held, 0u);
        EXPECT_LT(held, many.size());
        stdfs::resize_file(spoiled, 1000);
        MessageIndex index(file());
        const IndexUpdate u = index.update(many, true);
        EXPECT_EQ(u.indexed, held);
        EXPECT_EQ(u.unchanged, many.size() - held);
        EXPECT_EQ(index.search("bravo", {.tool_id = {}, .limit = 100}).conversations.size(),
                  many.size());
    }
    // A fresh file is no rebuild.
    stdfs::remove_all(dir_.path() / "state");
    EXPECT_FALSE(MessageIndex(file()).was_rebuilt());
}

TEST_F(MessageIndexTest, LimitsToolsSnippetsAndHitCounts) {
    MessageIndex index(file());
    std::string long_text(500, 'x');
    long_text += " the needle is here ";
    long_text += std::string(500, 'y');
    std::vector<Conversation> archive;
    archive.push_back(chat("old", {"needle one", "no", "needle two", "needle three"}, "codex",
                           "2026-01-01T00:00:00+00:00"));
    archive.push_back(chat("new", {"hay", long_text}, "claude-code", "2026-03-01T00:00:00+00:00"));
    archive.push_back(
        chat("mid", {"a needle\nin two lines"}, "codex", "2026-02-01T00:00:00+00:00"));
    index.update(archive, true);

    const SearchResult all = index.search("needle");
    EXPECT_EQ(ids(all), (std::vector<std::string>{"new", "mid", "old"}));  // newest first
    EXPECT_FALSE(all.more);
    const ConversationHit& old = all.conversations[2];
    EXPECT_EQ(old.hits, 3u);
    EXPECT_EQ(old.first_message, 0u);
    const ConversationHit& fresh = all.conversations[0];
    EXPECT_EQ(fresh.first_message, 1u);
    EXPECT_EQ(fresh.snippet.substr(0, 3), "…");
    EXPECT_EQ(fresh.snippet.substr(fresh.snippet.size() - 3), "…");
    ASSERT_EQ(fresh.marks.size(), 1u);
    EXPECT_EQ(fresh.snippet.substr(fresh.marks[0].first, 6), "needle");
    EXPECT_EQ(all.conversations[1].snippet, "a needle in two lines");

    const SearchResult limited = index.search("needle", {.tool_id = {}, .limit = 2});
    EXPECT_EQ(ids(limited), (std::vector<std::string>{"new", "mid"}));
    EXPECT_TRUE(limited.more);
    EXPECT_EQ(ids(index.search("needle", {.tool_id = "codex", .limit = 50})),
              (std::vector<std::string>{"mid", "old"}));
    EXPECT_TRUE(index.search("", {}).conversations.empty());
}

// The files are updated side by side and searched together: the answer is
// one list, most recently changed first, whichever file holds each.
TEST_F(MessageIndexTest, SearchesItsFilesAsOneIndex) {
    std::vector<Conversation> archive;
    std::vector<std::string> newest_first;
    for (int i = 0; i < 40; ++i) {
        char updated[32];
        std::snprintf(updated, sizeof updated, "2026-01-%02dT%02d:00:00+00:00", 1 + i % 28, i / 28);
        archive.push_back(chat("conv-" + std::to_string(i),
                               {"delta shared", "only " + std::to_string(i)},
                               i % 4 == 0 ? "claude-code" : "codex", updated));
    }
    std::vector<const Conversation*> order;
    for (const Conversation& c : archive) order.push_back(&c);
    std::stable_sort(order.begin(), order.end(), [](const Conversation* a, const Conversation* b) {
        return a->updated_at > b->updated_at;
    });
    for (const Conversation* c : order) newest_first.push_back(c->id);

    MessageIndex index(file());
    const IndexUpdate u = index.update(archive, true);
    EXPECT_EQ(u.indexed, archive.size());
    EXPECT_EQ(index.conversation_count(), archive.size());
    EXPECT_EQ(index.message_count(), 2 * archive.size());
    const std::size_t second = conversations_in(file().parent_path() / "search-index-2.sqlite");
    EXPECT_GT(second, 0u);
    EXPECT_LT(second, archive.size());

    const SearchResult all = index.search("delta", {.tool_id = {}, .limit = 100});
    std::vector<std::string> got = ids(all);
    std::vector<std::string> dates;
    for (const ConversationHit& h : all.conversations) dates.push_back(h.updated_at);
    EXPECT_TRUE(std::is_sorted(dates.rbegin(), dates.rend())) << "newest first";
    std::sort(got.begin(), got.end());
    std::vector<std::string> want = newest_first;
    std::sort(want.begin(), want.end());
    EXPECT_EQ(got, want);
    EXPECT_FALSE(all.more);

    const SearchResult some = index.search("delta", {.tool_id = {}, .limit = 5});
    ASSERT_EQ(some.conversations.size(), 5u);
    EXPECT_TRUE(some.more);
    for (const ConversationHit& h : some.conversations) EXPECT_GE(h.updated_at, dates[4]);

    const SearchResult claude = index.search("delta", {.tool_id = "claude-code", .limit = 100});
    EXPECT_EQ(claude.conversations.size(), 10u);
    EXPECT_EQ(ids(index.search("only 17")), std::vector<std::string>{"conv-17"});
}

// Stopping an update through its progress stops every file's part of it:
// each file keeps either all of its share or nothing, and the next update
// goes on from there.
TEST_F(MessageIndexTest, AnUpdateStoppedThroughItsProgressLeavesNothingHalfDone) {
    // Large enough that the second file's thread is far from done when the
    // first file makes its first report, which stops the update.
    std::vector<Conversation> archive;
    for (int i = 0; i < 20000; ++i) {
        archive.push_back(chat("conv-" + std::to_string(i), {"echo " + std::to_string(i)}));
    }
    struct Stop {};
    std::size_t stopped = 0;
    {
        MessageIndex index(file());
        EXPECT_THROW(index.update(archive, true, [](double, std::string_view) { throw Stop{}; }),
                     Stop);
        stopped = index.conversation_count();
        EXPECT_EQ(index.message_count(), stopped);
    }
    MessageIndex index(file());
    std::vector<double> seen;
    const IndexUpdate u =
        index.update(archive, true, [&](double f, std::string_view) { seen.push_back(f); });
    EXPECT_EQ(u.unchanged, stopped);
    EXPECT_EQ(u.indexed, archive.size() - stopped);
    // The first file stopped at its first report, and the stop reached the
    // other file's thread long before it was done: neither kept anything.
    EXPECT_EQ(stopped, 0u);
    EXPECT_EQ(index.search("echo", {.tool_id = {}, .limit = 100000}).conversations.size(),
              archive.size());
    ASSERT_FALSE(seen.empty());
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
    EXPECT_EQ(seen.back(), 1.0);
}

TEST(MatchRanges, MarksTheQueryWordsAndThePrefixOfTheLast) {
    const std::string text = "Parse_Config: configure the İzmir config";
    const auto ranges = match_ranges(text, "config izm");
    std::vector<std::string> marked;
    for (const auto& [b, e] : ranges) marked.push_back(text.substr(b, e - b));
    EXPECT_EQ(marked, (std::vector<std::string>{"Config", "İzmir", "config"}));
    EXPECT_TRUE(match_ranges(text, "").empty());
}

}  // namespace
}  // namespace qv::search
