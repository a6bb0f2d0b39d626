#include "discovery/cache/discovery_cache.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "core/fs/files.h"
#include "core/text/unicode.h"
#include "discovery/cache/cache_file.h"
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
    // The cache file as its reader sees it.
    struct Saved {
        std::string bytes;
        // Views into `bytes`.
        std::vector<cache_file::StoredEntry> entries() const {
            auto read = cache_file::read_entries(bytes);
            EXPECT_TRUE(read.has_value());
            return read.value_or(std::vector<cache_file::StoredEntry>{});
        }
    };
    Saved saved() const { return {test::read_bytes(cache_path)}; }
    void write_cache(std::string_view bytes) const {
        stdfs::create_directories(cache_path.parent_path());
        fs::write_file(cache_path, bytes);
    }
};

// A cache file of these entries, as the cache writes one.
std::string file_of(const std::vector<cache_file::StoredEntry>& entries) {
    std::string out = cache_file::header();
    for (const cache_file::StoredEntry& e : entries) {
        cache_file::append_entry_head(out, e.key, e.status, e.cached, e.body.size());
        out += e.body;
    }
    return out + cache_file::trailer(entries.size());
}

std::string form_of(const std::vector<Conversation>& conversations) {
    std::string form;
    cache_file::encode(conversations, form);
    return form;
}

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
    const Conversation conversation = sample("şey");
    cache.store(a, f.status_of(a), f.codex, conversation);
    cache.save();
    const auto saved = f.saved();
    // A mark and the layout's version first, so that any other file (the
    // JSON form of older releases included) is told apart at once.
    EXPECT_EQ(saved.bytes.substr(0, 8), "QVDCACHE");
    EXPECT_EQ(saved.bytes.substr(8, 4), std::string("\x02\0\0\0", 4));
    EXPECT_EQ(saved.bytes.substr(saved.bytes.size() - 16),
              std::string("QVDCEND.\x01\0\0\0\0\0\0\0", 16));

    const auto entries = saved.entries();
    ASSERT_EQ(entries.size(), 1u);
    const std::string expected_key =
        text::casefold(fs::path_text(stdfs::canonical(a))) + std::string(1, '\0') + "codex";
    EXPECT_EQ(entries[0].key, expected_key);
    EXPECT_EQ(cache_key(a, f.codex), expected_key);
    EXPECT_EQ(entries[0].status.mtime_ns, f.status_of(a).mtime_ns);
    EXPECT_EQ(entries[0].status.size, static_cast<std::int64_t>(HISTORY.size()));
    EXPECT_EQ(entries[0].status.max_file_bytes, 100663296);
    EXPECT_EQ(entries[0].status.parser_version, PARSER_VERSION);
    EXPECT_TRUE(entries[0].cached);
    EXPECT_EQ(entries[0].body, form_of({conversation}));
    const auto decoded = cache_file::decode(entries[0].body);
    ASSERT_TRUE(decoded.has_value());
    ASSERT_EQ(decoded->size(), 1u);
    EXPECT_EQ(decoded->front(), conversation);
}

// Every field of the records comes back as it was, whatever it holds.
TEST(DiscoveryCacheTest, FormKeepsEveryField) {
    Conversation full = sample("tam");
    full.source_tool_name = "Codex";
    full.started_at = "2025-01-01T00:00:00+00:00";
    full.workspace_path = "/home/ü/proje";
    full.source_path = "/home/ü/.codex/a.jsonl";
    full.model = "gpt-5";
    full.selected = true;
    full.record_uid = "elle yazılmış";
    full.metadata.set("nested", json::Value(json::Array{json::Value(), true, false, -7, 2.5,
                                                        json::Value(json::Object{{"k", "v"}})}));
    full.metadata.set("wide", *json::Value::integer_from_digits("123456789012345678901234567890"));
    ChatMessage plain;
    plain.index = -3;
    plain.content = std::string("nul \0 içinde", 13);
    plain.record_uid = "0123456789ABCDEF0123456789ABCDEF";  // not the usual form
    ChatMessage rich = full.messages[0];
    rich.index = 1LL << 40;
    rich.role = "assistant";
    rich.timestamp = "2025-01-01T00:00:01Z";
    rich.model = "gpt-5";
    rich.tool_name = "shell";
    rich.metadata = json::Object{{"event_type", "tool"}, {"reasoning", "düşünce"}};
    rich.id = "msg-1";
    full.messages.push_back(plain);
    full.messages.push_back(rich);
    // As deep as a record may hold.
    json::Value deep("dip");
    for (int level = 0; level < 500; ++level) deep = json::Value(json::Array{std::move(deep)});
    full.messages.back().metadata.set("deep", std::move(deep));
    ASSERT_TRUE(full.has_dictionary_form());
    const std::vector<Conversation> cases[] = {
        {}, {sample("one")}, {full, sample("two"), Conversation{}}};
    for (const auto& conversations : cases) {
        const auto decoded = cache_file::decode(form_of(conversations));
        ASSERT_TRUE(decoded.has_value());
        EXPECT_EQ(*decoded, conversations);
    }
}

TEST(DiscoveryCacheTest, DamagedOrForeignFilesCountAsEmpty) {
    std::string older_version = file_of({});
    older_version[8] = 1;
    const std::string foreign[] = {
        "",
        "not json",
        older_version,
        file_of({}).substr(0, 20),
        "QVDCACHE",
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
        f.write_cache(bytes);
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
    const cache_file::Status status{st.mtime_ns, st.size, MAX_FILE_BYTES, PARSER_VERSION};
    const std::string good = form_of({sample("ok")});
    f.write_cache(file_of({{key, status, true, good}}));
    EXPECT_EQ(DiscoveryCache(f.cache_path).lookup(a, st, f.codex).conversations.size(), 1u);

    cache_file::Status other_limit = status;
    other_limit.max_file_bytes = 1000;
    cache_file::Status old_parser = status;
    old_parser.parser_version = 0;
    std::string bad_text = good;
    bad_text[bad_text.find("içerik") + 1] = '\xFF';
    std::string bad_tag = form_of({Conversation{}});
    bad_tag.back() = 9;  // an uncounted conversation
    const std::string longer = good + "x";
    const std::pair<const char*, cache_file::StoredEntry> damaged[] = {
        {"other size limit", {key, other_limit, true, good}},
        {"other parser", {key, old_parser, true, good}},
        {"not cached", {key, status, false, ""}},
        {"empty form", {key, status, true, ""}},
        {"form cut short", {key, status, true, std::string_view(good).substr(0, good.size() - 1)}},
        {"form with more", {key, status, true, longer}},
        {"text not UTF-8", {key, status, true, bad_text}},
        {"more than it holds", {key, status, true, bad_tag}},
        {"count beyond it", {key, status, true, "\xFF\xFF\xFF\x01"}},
    };
    for (const auto& [what, entry] : damaged) {
        f.write_cache(file_of({entry}));
        EXPECT_FALSE(DiscoveryCache(f.cache_path).lookup(a, st, f.codex).hit) << what;
    }
}

// A file cut short anywhere, even where an entry ends, is refused whole.
TEST(DiscoveryCacheTest, TruncatedFilesAreRefusedWhole) {
    CacheFiles f;
    const auto a = f.history("a.jsonl");
    const auto b = f.history("b.jsonl");
    {
        DiscoveryCache cache(f.cache_path);
        cache.store(a, f.status_of(a), f.codex, sample("a"));
        cache.store(b, f.status_of(b), f.codex, std::nullopt);
        cache.save();
    }
    const std::string whole = test::read_bytes(f.cache_path);
    ASSERT_EQ(f.saved().entries().size(), 2u);
    for (std::size_t size = 0; size < whole.size(); ++size) {
        ASSERT_FALSE(cache_file::read_entries(std::string_view(whole).substr(0, size)).has_value())
            << size;
    }
    // And through the cache, at each of its sections: the header, the first
    // entry's key, status and form, the second entry, the closing mark.
    const std::size_t first_entry = cache_file::HEADER_BYTES;
    const std::size_t second_entry = whole.size() - cache_file::TRAILER_BYTES -
                                     (cache_file::ENTRY_OVERHEAD + cache_key(b, f.codex).size());
    for (const std::size_t size :
         {std::size_t{4}, first_entry + 2, first_entry + 4 + 10, first_entry + 60, second_entry,
          second_entry + 30, whole.size() - 8, whole.size() - 1}) {
        f.write_cache(whole.substr(0, size));
        DiscoveryCache cache(f.cache_path);
        EXPECT_FALSE(cache.lookup(a, f.status_of(a), f.codex).hit) << size;
        EXPECT_FALSE(cache.lookup(b, f.status_of(b), f.codex).hit) << size;
        EXPECT_EQ(cache.size(), 0u);
        // Replaced at the next save.
        cache.store(a, f.status_of(a), f.codex, sample("again"));
        cache.save();
        EXPECT_TRUE(DiscoveryCache(f.cache_path).lookup(a, f.status_of(a), f.codex).hit) << size;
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
    {
        const auto saved = f.saved();
        auto entries = saved.entries();
        ASSERT_EQ(entries.size(), 2u);
        const std::string cut(entries[1].body.substr(0, entries[1].body.size() - 2));
        entries[1].body = cut;
        f.write_cache(file_of(entries));
    }

    DiscoveryCache cache(f.cache_path);
    EXPECT_EQ(cache.lookup(a, f.status_of(a), f.codex).conversations.at(0).title, "a");
    EXPECT_FALSE(cache.lookup(b, f.status_of(b), f.codex).hit);
    cache.save();
    const auto saved = f.saved();
    const auto entries = saved.entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].key, cache_key(a, f.codex));
    // A new outcome for the file is stored again.
    cache.store(b, f.status_of(b), f.codex, sample("b"));
    EXPECT_TRUE(cache.lookup(b, f.status_of(b), f.codex).hit);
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
    const auto saved = f.saved();
    const auto entries = saved.entries();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].key, cache_key(kept, f.codex));
    EXPECT_EQ(entries[1].key, cache_key(kept, tool_named("claude-code")));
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
    const auto saved = f.saved();
    const auto entries = saved.entries();
    ASSERT_EQ(entries.size(), 3u);
    std::string names;
    for (const auto& entry : entries)
        names += std::string(entry.key.substr(entry.key.find('\0') - 8, 2)) + " ";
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
    fs::write_file(f.cache_path.parent_path() / ".discovery-cache.json.crashed.tmp", "QVDCA");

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

// The service saves on a thread of its own: the file it writes is the one
// save() writes, the cache goes on serving and storing meanwhile, and a
// write that fails is tried again by the next save.
TEST(DiscoveryCacheTest, SavingInTheBackgroundWritesWhatSaveWrites) {
    CacheFiles f;
    const auto a = f.history("a.jsonl");
    const auto b = f.history("b.jsonl");
    const Conversation first = sample("first");
    const stdfs::path foreground = f.dir / "foreground" / "discovery-cache.json";
    {
        DiscoveryCache cache(foreground);
        cache.store(a, f.status_of(a), f.codex, first);
        cache.save();
    }
    DiscoveryCache cache(f.cache_path);
    cache.store(a, f.status_of(a), f.codex, first);
    cache.save_in_background();
    // Meanwhile: a hit, and a store that the next save writes.
    EXPECT_EQ(cache.lookup(a, f.status_of(a), f.codex).conversations,
              std::vector<Conversation>{first});
    cache.store(b, f.status_of(b), f.codex, std::nullopt);
    cache.wait_for_save();
    EXPECT_EQ(f.saved().bytes, test::read_bytes(foreground));
    cache.save_in_background();
    cache.wait_for_save();
    EXPECT_EQ(f.saved().entries().size(), 2u);

    // A folder stands where the file goes: the write fails, and the next
    // save tries again once the way is clear.
    const stdfs::path blocked = f.dir / "blocked" / "discovery-cache.json";
    stdfs::create_directories(blocked / "in-the-way");
    {
        DiscoveryCache blocked_cache(blocked);
        blocked_cache.store(a, f.status_of(a), f.codex, first);
        blocked_cache.save_in_background();
        blocked_cache.wait_for_save();
        EXPECT_TRUE(stdfs::is_directory(blocked));
        stdfs::remove_all(blocked);
        blocked_cache.save_in_background();
        // The destructor waits for the write.
    }
    ASSERT_TRUE(stdfs::is_regular_file(blocked));
    EXPECT_EQ(test::read_bytes(blocked), test::read_bytes(foreground));
}

// What a run stores waits in a temporary beside the cache file, not in
// memory: it is read back from there when hit, a replaced entry leaves its
// old record behind (so the save writes the file afresh), and a cache that
// is dropped unsaved leaves nothing.
TEST(DiscoveryCacheTest, FormsStoredInARunAreSpooledBesideTheFile) {
    CacheFiles f;
    const auto a = f.history("a.jsonl");
    const auto b = f.history("b.jsonl");
    auto folder_files = [&f] {
        std::size_t files = 0;
        for ([[maybe_unused]] const auto& entry :
             stdfs::directory_iterator(f.cache_path.parent_path()))
            ++files;
        return files;
    };
    {
        DiscoveryCache dropped(f.cache_path);
        dropped.store(a, f.status_of(a), f.codex, sample("never saved"));
        EXPECT_EQ(folder_files(), 1u);
    }
    EXPECT_EQ(folder_files(), 0u);

    auto titles = [](const std::optional<std::vector<Conversation>>& conversations) {
        std::vector<std::string> out;
        for (const Conversation& c : conversations.value_or(std::vector<Conversation>{}))
            out.push_back(c.title);
        return out;
    };
    using Titles = std::vector<std::string>;
    DiscoveryCache cache(f.cache_path);
    cache.store(a, f.status_of(a), f.codex, sample("first"));
    cache.store(b, f.status_of(b), f.codex, sample("other"));
    EXPECT_EQ(titles(cache.lookup(a, f.status_of(a), f.codex).conversations), Titles{"first"});
    cache.store(a, f.status_of(a), f.codex, sample("second"));
    EXPECT_EQ(titles(cache.lookup(a, f.status_of(a), f.codex).conversations), Titles{"second"});
    cache.save();
    EXPECT_EQ(folder_files(), 1u);
    const auto saved = f.saved();
    const auto entries = saved.entries();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(titles(cache_file::decode(entries[0].body)), Titles{"second"});
    EXPECT_EQ(titles(cache_file::decode(entries[1].body)), Titles{"other"});
    // Afterwards the forms come from the file the save wrote.
    EXPECT_EQ(titles(cache.lookup(b, f.status_of(b), f.codex).conversations), Titles{"other"});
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

TEST(DiscoveryCacheTest, SavedFileHoldsItsEntriesInOrder) {
    CacheFiles f;
    DiscoveryCache empty(f.cache_path);
    EXPECT_EQ(empty.size(), 0u);
    empty.save();
    EXPECT_EQ(test::read_bytes(f.cache_path), file_of({}));

    DiscoveryCache cache(f.cache_path);
    std::vector<std::string> keys;
    for (const char* name : {"a.jsonl", "Ağaç/b.json", "c \"quoted\".md"}) {
        const auto path = f.history(name);
        cache.store(path, f.status_of(path), f.codex, sample(name));
        cache.store(path, f.status_of(path), tool_named("claude-code"), std::nullopt);
        keys.push_back(cache_key(path, f.codex));
        keys.push_back(cache_key(path, tool_named("claude-code")));
    }
    cache.save();
    const auto saved = f.saved();
    const auto entries = saved.entries();
    ASSERT_EQ(entries.size(), 6u);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        EXPECT_EQ(entries[i].key, keys[i]);
        EXPECT_TRUE(entries[i].cached);
    }
    EXPECT_EQ(saved.bytes, file_of(entries));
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
    EXPECT_EQ(f.saved().entries().size(), 1u);
}

// An entry's records are built from its form at more than twice the rate
// at which the tools' files are read: one more than twice its file (and
// larger than the small size always kept) is kept as status only, and stays
// so, without being written again, while the file is unchanged.
TEST(DiscoveryCacheTest, AnEntryLargerThanTwiceItsFileIsNotCached) {
    CacheFiles f;
    Conversation many = sample("many");
    many.messages.front().content = std::string(100, 'y');
    for (int i = 0; i < 199; ++i) many.messages.push_back(many.messages.front());
    const std::size_t form = form_of({many}).size();
    ASSERT_GT(form, ALWAYS_CACHED_BYTES);
    static_assert(MAX_FORM_TO_FILE == 2);
    const auto small = f.history("short.jsonl", "{\"role\": \"user\", \"content\": \"hi\"}\n");
    // Just under half the entry, and just half of it.
    const auto close = f.history("close.jsonl", std::string((form - 1) / 2, ' '));
    const auto large = f.history("long.jsonl", std::string((form + 1) / 2, ' '));
    {
        DiscoveryCache cache(f.cache_path);
        for (const auto& path : {small, close, large})
            cache.store(path, f.status_of(path), f.codex, many);
        cache.save();
    }
    {
        const auto saved = f.saved();
        const auto entries = saved.entries();
        ASSERT_EQ(entries.size(), 3u);
        for (const auto& [path, cached] :
             {std::pair{small, false}, std::pair{close, false}, std::pair{large, true}}) {
            SCOPED_TRACE(path.filename().string());
            const auto entry = std::find_if(entries.begin(), entries.end(), [&](const auto& e) {
                return e.key == cache_key(path, f.codex);
            });
            ASSERT_NE(entry, entries.end());
            EXPECT_EQ(entry->cached, cached);
            EXPECT_EQ(entry->body.empty(), !cached);
            EXPECT_EQ(entry->status.size, static_cast<std::int64_t>(stdfs::file_size(path)));
        }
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
    std::vector<stdfs::path> files;
    for (int i = 0; i < 12; ++i) files.push_back(f.history("f" + std::to_string(i) + ".jsonl"));
    auto store_all = [&](DiscoveryCache& cache) {
        for (std::size_t i = 0; i < files.size(); ++i)
            cache.store(files[i], f.status_of(files[i]), f.codex, sample("t" + std::to_string(i)));
        cache.save();
    };
    // Half of what the whole cache takes.
    const stdfs::path whole = f.dir / "whole" / "discovery-cache.json";
    {
        DiscoveryCache cache(whole);
        store_all(cache);
    }
    const std::size_t LIMIT = stdfs::file_size(whole) / 2;
    {
        DiscoveryCache cache(f.cache_path, DEFAULT_MAX_CACHE_ENTRIES, LIMIT);
        store_all(cache);
    }
    const std::size_t written = stdfs::file_size(f.cache_path);
    EXPECT_LE(written, LIMIT);
    EXPECT_GT(written, LIMIT * 3 / 4);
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
