#include "discovery/cache/discovery_cache.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "core/fs/files.h"
#include "core/json/parse.h"
#include "core/json/write.h"
#include "core/text/unicode.h"
#include "discovery/extraction/file_status.h"
#include "discovery/extraction/files.h"
#include "support/test_support.h"

namespace qv::discovery {
namespace {

namespace stdfs = std::filesystem;
using test::TempDir;

DetectedTool tool_named(std::string id) {
    DetectedTool tool;
    tool.definition.id = id;
    tool.definition.name = id + " name";
    return tool;
}

Conversation sample(std::string_view title) {
    Conversation c;
    c.id = "c-" + std::string(title);
    c.title = title;
    c.source_tool_id = "codex";
    c.updated_at = "2025-01-01T00:00:00+00:00";
    ChatMessage m;
    m.role = "user";
    m.content = "içerik";
    m.metadata.set("event_type", "user");
    c.messages.push_back(m);
    c.metadata.set("format", ".jsonl");
    return c;
}

// A history line long enough that the cache holds what it gives: an entry
// is kept only while its form is no larger than its file.
const std::string HISTORY =
    "{\"role\": \"user\", \"content\": \"" + std::string(4000, 'x') + "\"}\n";

struct CacheFiles {
    TempDir dir;
    stdfs::path cache_path = dir / "state" / "discovery-cache.json";
    DetectedTool codex = tool_named("codex");

    stdfs::path history(std::string_view name, std::string_view text = HISTORY) const {
        return dir.write(name, text);
    }
    static FileStatus status_of(const stdfs::path& path) { return file_status(path).value(); }
    json::Value saved() const {
        auto parsed = json::parse(test::read_bytes(cache_path));
        EXPECT_TRUE(parsed.ok());
        return parsed ? std::move(parsed).value() : json::Value();
    }
};

TEST(DiscoveryCacheTest, HitsMissesAndEmptyOutcomes) {
    CacheFiles f;
    const auto a = f.history("a.jsonl");
    const auto b = f.history("b.jsonl");
    DiscoveryCache cache(f.cache_path);
    EXPECT_FALSE(cache.lookup(a, f.status_of(a), f.codex).hit);

    const Conversation conversation = sample("first");
    cache.store(a, f.status_of(a), f.codex, conversation);
    cache.store(b, f.status_of(b), f.codex, std::nullopt);

    auto hit = cache.lookup(a, f.status_of(a), f.codex);
    ASSERT_TRUE(hit.hit);
    ASSERT_EQ(hit.conversations.size(), 1u);
    EXPECT_EQ(hit.conversations[0], conversation);
    // A file known to give nothing is a hit without a conversation.
    hit = cache.lookup(b, f.status_of(b), f.codex);
    EXPECT_TRUE(hit.hit);
    EXPECT_TRUE(hit.conversations.empty());

    // Another tool reading the same file has its own entry.
    EXPECT_FALSE(cache.lookup(a, f.status_of(a), tool_named("claude-code")).hit);
    // A changed time or size is a miss.
    FileStatus touched = f.status_of(a);
    touched.mtime_ns += 1;
    EXPECT_FALSE(cache.lookup(a, touched, f.codex).hit);
    FileStatus grown = f.status_of(a);
    grown.size += 1;
    EXPECT_FALSE(cache.lookup(a, grown, f.codex).hit);
    // The entry stays until it is overwritten.
    EXPECT_TRUE(cache.lookup(a, f.status_of(a), f.codex).hit);
    cache.store(a, touched, f.codex, sample("second"));
    EXPECT_EQ(cache.lookup(a, touched, f.codex).conversations.at(0).title, "second");
    EXPECT_FALSE(cache.lookup(a, f.status_of(a), f.codex).hit);
}

TEST(DiscoveryCacheTest, SurvivesARunWithItsRecordUids) {
    CacheFiles f;
    const auto a = f.history("Proje/Oturum.jsonl");
    const Conversation conversation = sample("kalıcı");
    {
        DiscoveryCache cache(f.cache_path);
        cache.store(a, f.status_of(a), f.codex, conversation);
        cache.save();
    }
    DiscoveryCache next(f.cache_path);
    const auto hit = next.lookup(a, f.status_of(a), f.codex);
    ASSERT_TRUE(hit.hit);
    ASSERT_EQ(hit.conversations.size(), 1u);
    EXPECT_EQ(hit.conversations[0].record_uid, conversation.record_uid);
    EXPECT_EQ(hit.conversations[0].messages[0].record_uid, conversation.messages[0].record_uid);
    EXPECT_EQ(hit.conversations[0], conversation);
}

TEST(DiscoveryCacheTest, FileLayout) {
    CacheFiles f;
    const auto a = f.history("Klasör/Ağaç.jsonl");
    DiscoveryCache cache(f.cache_path);
    cache.store(a, f.status_of(a), f.codex, sample("şey"));
    cache.save();
    const std::string bytes = test::read_bytes(f.cache_path);
    // One line, UTF-8 without a byte-order mark, non-ASCII as itself, the
    // NUL of the key escaped.
    EXPECT_EQ(bytes.find('\n'), std::string::npos);
    EXPECT_NE(bytes.substr(0, 3), "\xEF\xBB\xBF");
    EXPECT_NE(bytes.find("\"title\": \"şey\""), std::string::npos);
    EXPECT_NE(bytes.find("\\u0000codex"), std::string::npos);

    const json::Value saved = f.saved();
    const json::Object& root = saved.as_object();
    ASSERT_EQ(root.size(), 2u);
    EXPECT_EQ(root.key_at(0), "cache_version");
    EXPECT_EQ(root.find("cache_version")->as_int(), 1);
    const json::Object& entries = root.find("entries")->as_object();
    ASSERT_EQ(entries.size(), 1u);
    const std::string expected_key =
        text::casefold(fs::path_text(stdfs::canonical(a))) + std::string(1, '\0') + "codex";
    EXPECT_EQ(entries.key_at(0), expected_key);
    EXPECT_EQ(cache_key(a, f.codex), expected_key);
    const json::Object& entry = entries.value_at(0).as_object();
    const char* order[] = {"mtime_ns", "size", "max_file_bytes", "parser_version", "conversation"};
    ASSERT_EQ(entry.size(), 5u);
    for (std::size_t i = 0; i < 5; ++i) EXPECT_EQ(entry.key_at(i), order[i]);
    EXPECT_EQ(entry.find("mtime_ns")->as_int(), f.status_of(a).mtime_ns);
    EXPECT_EQ(entry.find("size")->as_int(), static_cast<std::int64_t>(HISTORY.size()));
    EXPECT_EQ(entry.find("max_file_bytes")->as_int(), 100663296);
    EXPECT_EQ(entry.find("parser_version")->as_int(), PARSER_VERSION);
    EXPECT_EQ(entry.find("conversation")->find("title")->as_text(), "şey");
}

TEST(DiscoveryCacheTest, DamagedOrForeignFilesCountAsEmpty) {
    const std::string foreign[] = {
        "",
        "not json",
        "\xEF\xBB\xBF{\"cache_version\": 1, \"entries\": {}}",
        "[]",
        R"({"cache_version": 2, "entries": {}})",
        R"({"cache_version": "1", "entries": {}})",
        R"({"cache_version": 1, "entries": []})",
        R"({"entries": {}})",
        "{\"cache_version\": 1, \"entries\": {\"\xFF\": 1}}",
    };
    for (const std::string& bytes : foreign) {
        CacheFiles f;
        const auto a = f.history("a.jsonl");
        stdfs::create_directories(f.cache_path.parent_path());
        fs::write_file(f.cache_path, bytes);
        DiscoveryCache cache(f.cache_path);
        EXPECT_FALSE(cache.lookup(a, f.status_of(a), f.codex).hit) << bytes;
        EXPECT_EQ(cache.size(), 0u);
        // Replaced at the next save.
        cache.store(a, f.status_of(a), f.codex, std::nullopt);
        cache.save();
        EXPECT_TRUE(DiscoveryCache(f.cache_path).lookup(a, f.status_of(a), f.codex).hit) << bytes;
    }
}

TEST(DiscoveryCacheTest, DamagedEntriesAreMisses) {
    CacheFiles f;
    const auto a = f.history("a.jsonl");
    const FileStatus st = f.status_of(a);
    const std::string key = cache_key(a, f.codex);
    auto write_entry = [&](json::Value entry) {
        json::Object entries;
        entries.set(key, std::move(entry));
        stdfs::create_directories(f.cache_path.parent_path());
        fs::write_file(f.cache_path,
                       json::write_one_line(json::Value(json::Object{
                           {"cache_version", 1}, {"entries", json::Value(std::move(entries))}})));
    };
    auto entry = [&](json::Value conversation) {
        return json::Object{{"mtime_ns", st.mtime_ns},
                            {"size", st.size},
                            {"max_file_bytes", MAX_FILE_BYTES},
                            {"parser_version", PARSER_VERSION},
                            {"conversation", std::move(conversation)}};
    };
    write_entry(json::Value(entry(sample("ok").to_dict())));
    EXPECT_TRUE(DiscoveryCache(f.cache_path).lookup(a, st, f.codex).conversations.size() == 1);

    json::Object other_limit = entry(json::Value());
    other_limit.set("max_file_bytes", 1000);
    json::Object old_parser = entry(json::Value());
    old_parser.set("parser_version", 0);
    json::Object fractional_time = entry(json::Value());
    fractional_time.set("mtime_ns", static_cast<double>(st.mtime_ns));
    json::Object without_conversation = entry(json::Value());
    without_conversation.erase("conversation");
    const json::Value damaged[] = {
        json::Value("text"),
        json::Value(json::Array{}),
        json::Value(other_limit),
        json::Value(old_parser),
        json::Value(fractional_time),
        json::Value(without_conversation),
        json::Value(entry(json::Value(json::Object{{"messages", "not a list"}}))),
        json::Value(entry(json::Value(json::Array{}))),
    };
    for (const json::Value& value : damaged) {
        write_entry(value);
        EXPECT_FALSE(DiscoveryCache(f.cache_path).lookup(a, st, f.codex).hit)
            << json::write_one_line(value);
    }
}

TEST(DiscoveryCacheTest, DamagedEntriesAreLeftOutAtTheNextSave) {
    CacheFiles f;
    const auto a = f.history("a.jsonl");
    const auto b = f.history("b.jsonl");
    {
        DiscoveryCache cache(f.cache_path);
        cache.store(a, f.status_of(a), f.codex, sample("a"));
        cache.store(b, f.status_of(b), f.codex, sample("b"));
        cache.save();
    }
    json::Value document = f.saved();
    json::Object& entries = document.as_object().find("entries")->as_object();
    *entries.value_at(1).as_object().find("conversation") = json::Value(json::Array{});
    fs::write_file(f.cache_path, json::write_one_line(document));

    DiscoveryCache cache(f.cache_path);
    EXPECT_EQ(cache.lookup(a, f.status_of(a), f.codex).conversations.at(0).title, "a");
    EXPECT_FALSE(cache.lookup(b, f.status_of(b), f.codex).hit);
    cache.save();
    const json::Value saved = f.saved();
    ASSERT_EQ(saved.find("entries")->as_object().size(), 1u);
    EXPECT_EQ(saved.find("entries")->as_object().key_at(0), cache_key(a, f.codex));
}

TEST(DiscoveryCacheTest, UnstorableConversationKeepsTheEarlierEntry) {
    CacheFiles f;
    const auto a = f.history("a.jsonl");
    DiscoveryCache cache;
    cache.store(a, f.status_of(a), f.codex, sample("good"));
    Conversation bad = sample("bad");
    bad.metadata.set("score", std::nan(""));
    cache.store(a, f.status_of(a), f.codex, bad);
    EXPECT_EQ(cache.lookup(a, f.status_of(a), f.codex).conversations.at(0).title, "good");
}

TEST(DiscoveryCacheTest, SaveDropsEntriesOfVanishedFiles) {
    CacheFiles f;
    const auto kept = f.history("Büyük/Harfli.jsonl");
    const auto gone = f.history("gone.jsonl");
    {
        DiscoveryCache cache(f.cache_path);
        cache.store(kept, f.status_of(kept), f.codex, sample("kept"));
        cache.store(kept, f.status_of(kept), tool_named("claude-code"), std::nullopt);
        cache.store(gone, f.status_of(gone), f.codex, sample("gone"));
        cache.save();
    }
    stdfs::remove(gone);
    // Entries not used in this run are pruned as well; the folded path of
    // the kept file does not name it on this file system, yet it is kept.
    DiscoveryCache cache(f.cache_path);
    EXPECT_EQ(cache.size(), 3u);
    cache.save();
    const json::Value saved = f.saved();
    const json::Object& entries = saved.find("entries")->as_object();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries.key_at(0), cache_key(kept, f.codex));
    EXPECT_EQ(entries.key_at(1), cache_key(kept, tool_named("claude-code")));
    EXPECT_EQ(cache.size(), 2u);
}

TEST(DiscoveryCacheTest, SaveKeepsTheMostRecentlyModifiedUpToTheLimit) {
    CacheFiles f;
    DiscoveryCache cache(f.cache_path, 3);
    const std::int64_t times[] = {500, 100, 900, 100, 700};
    for (int i = 0; i < 5; ++i) {
        const auto path = f.history("f" + std::to_string(i) + ".jsonl");
        cache.store(path, FileStatus{times[i], 3}, f.codex, std::nullopt);
    }
    cache.save();
    const json::Value saved = f.saved();
    const json::Object& entries = saved.find("entries")->as_object();
    ASSERT_EQ(entries.size(), 3u);
    std::string names;
    for (const auto& [key, value] : entries) names += key.substr(key.find('\0') - 8, 2) + " ";
    EXPECT_EQ(names, "f0 f2 f4 ");

    // One more than the limit drops the oldest; on equal times the earlier
    // entry stays.
    DiscoveryCache tie(f.dir / "tie.json", 2);
    tie.store(f.dir / "f1.jsonl", FileStatus{100, 3}, f.codex, std::nullopt);
    tie.store(f.dir / "f3.jsonl", FileStatus{100, 3}, f.codex, std::nullopt);
    tie.store(f.dir / "f0.jsonl", FileStatus{500, 3}, f.codex, std::nullopt);
    tie.save();
    EXPECT_TRUE(tie.lookup(f.dir / "f1.jsonl", FileStatus{100, 3}, f.codex).hit);
    EXPECT_FALSE(tie.lookup(f.dir / "f3.jsonl", FileStatus{100, 3}, f.codex).hit);
    EXPECT_TRUE(tie.lookup(f.dir / "f0.jsonl", FileStatus{500, 3}, f.codex).hit);
}

TEST(DiscoveryCacheTest, SaveReplacesTheFileWhole) {
    CacheFiles f;
    const auto a = f.history("a.jsonl");
    {
        DiscoveryCache cache(f.cache_path);
        cache.store(a, f.status_of(a), f.codex, sample("old"));
        cache.save();
    }
    const std::string old_bytes = test::read_bytes(f.cache_path);
    // A second name for the old file: writing in place would change it too.
    stdfs::create_hard_link(f.cache_path, f.dir / "old-link");
    // What a crash in the middle of an earlier save leaves behind.
    fs::write_file(f.cache_path.parent_path() / ".discovery-cache.json.crashed.tmp",
                   "{\"cache_ver");

    DiscoveryCache cache(f.cache_path);
    cache.store(a, f.status_of(a), f.codex, sample("new"));
    cache.save();
    EXPECT_EQ(test::read_bytes(f.dir / "old-link"), old_bytes);
    EXPECT_EQ(
        DiscoveryCache(f.cache_path).lookup(a, f.status_of(a), f.codex).conversations.at(0).title,
        "new");
    std::size_t files = 0;
    for ([[maybe_unused]] const auto& entry : stdfs::directory_iterator(f.cache_path.parent_path()))
        ++files;
    EXPECT_EQ(files, 2u);  // the cache and the old leftover, no new temporary file
}

TEST(DiscoveryCacheTest, FailedSaveIsSilentAndKeepsTheOldFile) {
    CacheFiles f;
    const auto a = f.history("a.jsonl");
    // The target is a folder: the rename fails.
    stdfs::create_directories(f.cache_path / "inside");
    DiscoveryCache cache(f.cache_path);
    cache.store(a, f.status_of(a), f.codex, std::nullopt);
    EXPECT_NO_THROW(cache.save());
    EXPECT_TRUE(stdfs::is_directory(f.cache_path / "inside"));
    std::size_t files = 0;
    for ([[maybe_unused]] const auto& entry : stdfs::directory_iterator(f.cache_path.parent_path()))
        ++files;
    EXPECT_EQ(files, 1u);
    // The parent cannot be created: a file stands in its way.
    const auto blocked = f.dir.write("blocker", "x") / "discovery-cache.json";
    DiscoveryCache blocked_cache(blocked);
    blocked_cache.store(a, f.status_of(a), f.codex, std::nullopt);
    EXPECT_NO_THROW(blocked_cache.save());
}

TEST(DiscoveryCacheTest, NothingIsReadOrWrittenUnlessUsed) {
    CacheFiles f;
    const auto a = f.history("a.jsonl");
    // Loaded lazily: a file written after construction is still seen.
    DiscoveryCache lazy(f.cache_path);
    {
        DiscoveryCache writer(f.cache_path);
        writer.store(a, f.status_of(a), f.codex, std::nullopt);
        writer.save();
    }
    EXPECT_TRUE(lazy.lookup(a, f.status_of(a), f.codex).hit);

    // Unused in this run: save leaves even a foreign file alone.
    fs::write_file(f.cache_path, "foreign");
    DiscoveryCache unused(f.cache_path);
    unused.save();
    EXPECT_EQ(test::read_bytes(f.cache_path), "foreign");

    // Without a path: memory only.
    DiscoveryCache memory;
    memory.store(a, f.status_of(a), f.codex, std::nullopt);
    EXPECT_TRUE(memory.lookup(a, f.status_of(a), f.codex).hit);
    memory.save();
    EXPECT_FALSE(memory.path().has_value());
}

TEST(DiscoveryCacheTest, SavedFileIsTheOneLineFormOfTheDocument) {
    CacheFiles f;
    DiscoveryCache empty(f.cache_path);
    EXPECT_EQ(empty.size(), 0u);
    empty.save();
    EXPECT_EQ(test::read_bytes(f.cache_path), "{\"cache_version\": 1, \"entries\": {}}");

    DiscoveryCache cache(f.cache_path);
    for (const char* name : {"a.jsonl", "Ağaç/b.json", "c \"quoted\".md"}) {
        const auto path = f.history(name);
        cache.store(path, f.status_of(path), f.codex, sample(name));
        cache.store(path, f.status_of(path), tool_named("claude-code"), std::nullopt);
    }
    cache.save();
    const std::string bytes = test::read_bytes(f.cache_path);
    EXPECT_EQ(bytes, json::write_one_line(f.saved()));
    EXPECT_EQ(f.saved().find("entries")->as_object().size(), 6u);
}

TEST(DiscoveryCacheTest, AnUnchangedCacheIsNotWrittenAgain) {
    CacheFiles f;
    const auto a = f.history("a.jsonl");
    const auto b = f.history("b.jsonl");
    // Every write replaces the file, so a new inode means a write.
    auto inode = [&f] {
        struct stat info {};
        EXPECT_EQ(::stat(f.cache_path.c_str(), &info), 0);
        return info.st_ino;
    };
    {
        DiscoveryCache cache(f.cache_path);
        cache.store(a, f.status_of(a), f.codex, sample("a"));
        cache.save();
    }
    const auto written = inode();
    DiscoveryCache cache(f.cache_path);
    EXPECT_TRUE(cache.lookup(a, f.status_of(a), f.codex).hit);
    cache.save();
    EXPECT_EQ(inode(), written);

    // A file removed meanwhile is written again.
    stdfs::remove(f.cache_path);
    cache.save();
    ASSERT_TRUE(stdfs::exists(f.cache_path));
    const auto rewritten = inode();
    // So is a cache with a new entry, or one that lost an entry.
    cache.store(b, f.status_of(b), f.codex, std::nullopt);
    cache.save();
    EXPECT_NE(inode(), rewritten);
    const auto with_b = inode();
    stdfs::remove(b);
    cache.save();
    EXPECT_NE(inode(), with_b);
    EXPECT_EQ(f.saved().find("entries")->as_object().size(), 1u);
}

// Loading an entry is the work of reading its file again over as many bytes
// as the entry takes: one more than twice its file (and larger than the
// small size always kept) is kept as status only, and stays so, without being written
// again, while the file is unchanged.
TEST(DiscoveryCacheTest, AnEntryLargerThanItsFileIsNotCached) {
    CacheFiles f;
    Conversation many = sample("many");
    for (int i = 0; i < 199; ++i) many.messages.push_back(many.messages.front());
    const std::size_t form = json::write_one_line(many.to_dict()).size();
    const std::size_t least = many.messages.size() * (many.messages[0].content.size() + 120);
    ASSERT_GT(least, 16u * 1024);
    ASSERT_LT(least, form - 1000);
    // A short file: that the entry is too large shows before it is written.
    const auto small = f.history("short.jsonl", "{\"role\": \"user\", \"content\": \"hi\"}\n");
    // A file a little under half the entry: only writing it tells.
    const auto close = f.history("close.jsonl", std::string(form / 2 - 500, ' '));
    const auto large = f.history("long.jsonl", std::string(form / 2 + 500, ' '));
    {
        DiscoveryCache cache(f.cache_path);
        for (const auto& path : {small, close, large})
            cache.store(path, f.status_of(path), f.codex, many);
        // This run still has what it read.
        EXPECT_TRUE(cache.lookup(small, f.status_of(small), f.codex).hit);
        cache.save();
    }
    const json::Value saved = f.saved();
    const json::Object& entries = saved.find("entries")->as_object();
    ASSERT_EQ(entries.size(), 3u);
    for (const auto& [path, cached] :
         {std::pair{small, false}, std::pair{close, false}, std::pair{large, true}}) {
        SCOPED_TRACE(path.filename().string());
        const json::Value* value = entries.find(cache_key(path, f.codex));
        ASSERT_TRUE(value != nullptr && value->is_object());
        const json::Object& entry = value->as_object();
        EXPECT_EQ(entry.find("conversation") != nullptr, cached);
        if (!cached) {
            EXPECT_FALSE(entry.find("cached")->as_bool());
        }
        EXPECT_EQ(entry.find("size")->as_int(), static_cast<std::int64_t>(stdfs::file_size(path)));
    }

    struct stat before {};
    ASSERT_EQ(::stat(f.cache_path.c_str(), &before), 0);
    DiscoveryCache next(f.cache_path);
    EXPECT_FALSE(next.lookup(small, f.status_of(small), f.codex).hit);
    EXPECT_FALSE(next.lookup(close, f.status_of(close), f.codex).hit);
    EXPECT_EQ(next.lookup(large, f.status_of(large), f.codex).conversations.at(0), many);
    // Read again, the files give the same: nothing new to write.
    next.store(small, f.status_of(small), f.codex, many);
    next.store(close, f.status_of(close), f.codex, many);
    next.save();
    struct stat after {};
    ASSERT_EQ(::stat(f.cache_path.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);

    // Once the file changes it is measured again.
    f.history("short.jsonl", std::string(form + 1000, ' '));
    next.store(small, f.status_of(small), f.codex, many);
    next.save();
    DiscoveryCache third(f.cache_path);
    EXPECT_TRUE(third.lookup(small, f.status_of(small), f.codex).hit);
}

// What a save writes, a load accepts: entries that would take the file
// beyond the size the load takes are left out instead.
TEST(DiscoveryCacheTest, SaveStaysWithinTheLimitTheLoadAccepts) {
    CacheFiles f;
    constexpr std::size_t LIMIT = 6000;
    std::vector<stdfs::path> files;
    {
        DiscoveryCache cache(f.cache_path, DEFAULT_MAX_CACHE_ENTRIES, LIMIT);
        for (int i = 0; i < 12; ++i) {
            files.push_back(f.history("f" + std::to_string(i) + ".jsonl"));
            cache.store(files.back(), f.status_of(files.back()), f.codex,
                        sample("t" + std::to_string(i)));
        }
        cache.save();
    }
    const std::size_t written = stdfs::file_size(f.cache_path);
    EXPECT_LE(written, LIMIT);
    EXPECT_GT(written, LIMIT / 2);
    DiscoveryCache next(f.cache_path, DEFAULT_MAX_CACHE_ENTRIES, LIMIT);
    std::size_t hits = 0;
    for (const auto& path : files)
        hits += next.lookup(path, f.status_of(path), f.codex).hit ? 1 : 0;
    EXPECT_GT(hits, 0u);
    EXPECT_LT(hits, files.size());
    EXPECT_EQ(next.size(), hits);

    // The program's own limits are the same for both.
    DiscoveryCache defaults(f.cache_path);
    EXPECT_EQ(next.size(), defaults.size());
    EXPECT_EQ(MAX_CACHE_BYTES, std::size_t{1} << 30);
}

TEST(DiscoveryCacheTest, DefaultPathFollowsQuenvarroHome) {
    const char* previous = std::getenv("QUENVARRO_HOME");
    const std::string saved = previous ? previous : "";
    ::setenv("QUENVARRO_HOME", "/tmp/qv-home", 1);
    EXPECT_EQ(DiscoveryCache::default_path(),
              stdfs::path("/tmp/qv-home/.quenvarro-studio/discovery-cache.json"));
    if (previous) {
        ::setenv("QUENVARRO_HOME", saved.c_str(), 1);
    } else {
        ::unsetenv("QUENVARRO_HOME");
    }
}

}  // namespace
}  // namespace qv::discovery
