// Cursor's global store read by its reader end to end: a 500 MiB store
// with 2,000 composer chats (bubbles in rows of their own, each with the
// rich-text copy and context Cursor keeps beside the text), its speed and
// the peak memory of a fresh process reading it next to the text it yields.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "bench_support.h"
#include "core/models/detected_tool.h"
#include "discovery/stores/store_registry.h"

namespace {

namespace stdfs = std::filesystem;
using namespace qv;

// 500 MiB, the store's target size. It sets each bubble's size and is the test for whether a store
// already on disk is kept.
constexpr std::size_t STORE_BYTES = 500ull << 20;
constexpr int COMPOSERS = 2'000;

// sqlite3_exec runs every statement in the semicolon-separated text and discards any rows and
// result code.
void exec(sqlite3* db, const char* sql) { sqlite3_exec(db, sql, nullptr, nullptr, nullptr); }

// Repeats the phrase until the text reaches `size`, so it can run past `size` by almost one
// phrase. The "Step c.b:" prefix makes each bubble's text distinct.
std::string bubble_text(int composer, int bubble, std::size_t size) {
    const std::string words =
        "the parser streams the değişken into the cache 函数返回 while the test waits ";
    std::string text = "Step " + std::to_string(composer) + "." + std::to_string(bubble) + ": ";
    while (text.size() < size) text += words;
    return text;
}

// Makes a JSON string literal by escaping only quotes and backslashes. This is how the rich-text
// JSON gets stored as a string inside the bubble.
std::string quoted(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

// Any old file is removed first, so a rebuild always starts from empty tables. Turning off the
// journal and sync and using one transaction keeps the 500 MiB write fast. ItemTable is created
// but gets no rows.
void write_store(const stdfs::path& path) {
    stdfs::remove(path);
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    exec(db, "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF;");
    exec(db,
         "CREATE TABLE ItemTable (key TEXT UNIQUE ON CONFLICT REPLACE, value BLOB);"
         "CREATE TABLE cursorDiskKV (key TEXT UNIQUE ON CONFLICT REPLACE, value BLOB);");
    exec(db, "BEGIN");
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO cursorDiskKV VALUES (?, ?)", -1, &insert, nullptr);
    // SQLITE_TRANSIENT makes SQLite copy the key and value, so the temporaries can die after
    // binding. The reset lets the one prepared insert run again.
    const auto put = [insert](const std::string& key, const std::string& value) {
        sqlite3_bind_text(insert, 1, key.data(), static_cast<int>(key.size()), SQLITE_TRANSIENT);
        sqlite3_bind_blob(insert, 2, value.data(), static_cast<int>(value.size()),
                          SQLITE_TRANSIENT);
        sqlite3_step(insert);
        sqlite3_reset(insert);
    };
    // About 262 KB per composer: 40 bubbles of about 6.5 KB of JSON each.
    constexpr int BUBBLES = 40;
    // 524,288,000 / 2,000 / 40 = 6,553 bytes per bubble. Half of that goes to the text, and filler
    // file names pad the rest.
    const std::size_t per_bubble = STORE_BYTES / COMPOSERS / BUBBLES;
    for (int c = 0; c < COMPOSERS; ++c) {
        // Starting at 1,000,000 gives every id the same seven digits, from c1000000 to c1001999.
        const std::string id = "c" + std::to_string(1'000'000 + c);
        std::string headers;
        for (int b = 0; b < BUBBLES; ++b) {
            const std::string bubble_id = "b" + std::to_string(b);
            if (b > 0) headers += ',';
            // Headers list the bubbles in order, with type 1 for even bubbles and 2 for odd ones,
            // matching the bubble rows.
            headers += R"({"bubbleId":")" + bubble_id + R"(","type":)" + (b % 2 ? "2" : "1") + "}";
            const std::string text = bubble_text(c, b, per_bubble / 2);
            const std::string rich = R"({"root":{"children":[{"children":[{"text":)" +
                                     quoted(text.substr(0, 600)) +
                                     R"(,"type":"text"}],"type":"paragraph"}],"type":"root"}})";
            std::string bubble =
                R"({"_v":2,"type":)" + std::string(b % 2 ? "2" : "1") + R"(,"bubbleId":")" +
                bubble_id + R"(","text":)" + quoted(text) + R"(,"richText":)" + quoted(rich) +
                R"(,"timingInfo":{"clientRpcSendTime":)" +
                std::to_string(1'748'000'000'000 + c * 100'000 + b * 1'000) +
                R"(},"context":{"notepads":[],"selectedImages":[]},"relevantFiles":[)";
            while (bubble.size() < per_bubble - 40) bubble += R"("src/module/file.ts",)";
            bubble += R"("end"]})";
            put("bubbleId:" + id + ":" + bubble_id, bubble);
        }
        // Each composer row is written after its 40 bubble rows. Its createdAt and lastUpdatedAt
        // are 90,000 apart, and each composer's timestamps are offset by 100,000 from the previous
        // one.
        put("composerData:" + id,
            R"({"_v":3,"composerId":")" + id + R"(","name":"Chat )" + std::to_string(c) +
                R"(","createdAt":)" + std::to_string(1'748'000'000'000 + c * 100'000) +
                R"(,"lastUpdatedAt":)" + std::to_string(1'748'000'090'000 + c * 100'000) +
                R"(,"fullConversationHeadersOnly":[)" + headers + "]}");
    }
    sqlite3_finalize(insert);
    exec(db, "COMMIT");
    sqlite3_close(db);
}

const stdfs::path& cursor_store() {
    static const stdfs::path path = [] {
        const stdfs::path dir = stdfs::temp_directory_path() / "quenvarro-bench-stores";
        stdfs::create_directories(dir);
        const stdfs::path file = dir / "state.vscdb";
        // The store is rebuilt when it is missing or smaller than 90% of the target (471,859,200
        // bytes). A store that big or bigger is reused as it stands.
        if (!stdfs::exists(file) || stdfs::file_size(file) < STORE_BYTES * 9 / 10)
            write_store(file);
        return file;
    }();
    return path;
}

DetectedTool cursor_tool() {
    DetectedTool tool;
    tool.definition.id = "cursor";
    tool.definition.name = "Cursor";
    return tool;
}

std::size_t text_bytes(const std::vector<Conversation>& read) {
    std::size_t bytes = 0;
    for (const Conversation& c : read)
        for (const ChatMessage& m : c.messages) bytes += m.content.size();
    return bytes;
}

void BM_CursorGlobalStore500MiB(benchmark::State& state) {
    const stdfs::path& path = cursor_store();
    const auto size = static_cast<std::int64_t>(stdfs::file_size(path));
    std::size_t conversations = 0;
    std::size_t text = 0;
    // This hands bench support the read that the fresh process behind peak_MiB performs once,
    // apart from the timed runs.
    bench::peak_child_work([&path] {
        // 5,000 is above the 2,000 composers, so the limit does not cut any chat.
        const auto read = discovery::stores::read_store(path, cursor_tool(), 5'000);
        benchmark::DoNotOptimize(read.data());
    });
    for (auto _ : state) {
        const std::vector<Conversation> read =
            discovery::stores::read_store(path, cursor_tool(), 5'000);
        conversations = read.size();
        text = text_bytes(read);
        benchmark::DoNotOptimize(read.data());
    }
    state.SetBytesProcessed(state.iterations() * size);
    state.counters["conversations"] = static_cast<double>(conversations);
    state.counters["text_MiB"] = static_cast<double>(text) / (1 << 20);
    state.counters["store_MiB"] = static_cast<double>(size) / (1 << 20);
    // Measured once, in a fresh process, beside the timed runs; the target
    // is a peak under twice the text.
    const double peak = bench::fresh_process_peak_mib("BM_CursorGlobalStore500MiB");
    state.counters["peak_MiB"] = peak;
    // This is guarded against a read that yields no text, which would otherwise divide by zero.
    state.counters["peak_per_text_byte"] =
        text > 0 ? peak * (1 << 20) / static_cast<double>(text) : 0.0;
}
BENCHMARK(BM_CursorGlobalStore500MiB)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(3)
    ->ComputeStatistics("best", [](const std::vector<double>& v) {
        // The "best" statistic is the fastest of the three repetitions.
        return *std::min_element(v.begin(), v.end());
    })
    ->MeasureProcessCPUTime()
    ->UseRealTime();

}  // namespace
