// Discovery at scale: the time and memory of reading large histories, cold
// and through the discovery cache, against their targets. The trees are
// generated once into the temporary folder (not the checkout) and kept.
//
// - four 45 MB JSON Lines files of 5.7 million short messages together;
// - a 90 MB JSON Lines file of 2.86 million short lines, a 59 MB JSON
//   array of 1.5 million messages, and a folder holding both;
// - 1,236 Claude Code transcripts of 500 MiB together, with Python's
//   json.loads per line over the same files for comparison;
// - a 300 MiB SQLite store in WAL mode whose tool is running, with
//   committed rows in its log.
//
// Times are the best of several repetitions (the machine may be shared);
// each memory figure is the peak of a fresh process of this program that
// does the work once (bench_support's fresh_process_peak_mib): a forked copy
// would inherit the bench's own high-water mark.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bench_support.h"
#include "core/fs/files.h"
#include "core/models/detected_tool.h"
#include "discovery/adapters/generic_sqlite_adapter.h"
#include "discovery/adapters/store_access.h"
#include "discovery/cache/discovery_cache.h"
#include "discovery/extraction/files.h"
#include "discovery/service/conversation_discovery_service.h"

namespace {

namespace stdfs = std::filesystem;
using namespace qv;
using namespace qv::discovery;

constexpr int REPETITIONS = 5;
constexpr double MIB = 1024.0 * 1024.0;

double best_of(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }

stdfs::path scratch(const std::string& name) {
    const stdfs::path dir = stdfs::temp_directory_path() / "quenvarro-scale-bench" / name;
    stdfs::create_directories(dir);
    return dir;
}

bool is_complete(const stdfs::path& dir) { return stdfs::exists(dir / ".complete"); }
void mark_complete(const stdfs::path& dir) { std::ofstream(dir / ".complete") << "ok"; }

std::int64_t tree_bytes(const stdfs::path& dir) {
    std::int64_t total = 0;
    for (const auto& entry : stdfs::recursive_directory_iterator(dir)) {
        if (entry.is_regular_file() && entry.path().filename() != ".complete")
            total += static_cast<std::int64_t>(entry.file_size());
    }
    return total;
}

std::int64_t largest_file(const stdfs::path& dir) {
    std::int64_t largest = 0;
    for (const auto& entry : stdfs::recursive_directory_iterator(dir)) {
        if (entry.is_regular_file())
            largest = std::max(largest, static_cast<std::int64_t>(entry.file_size()));
    }
    return largest;
}

DetectedTool tool_reading(const stdfs::path& folder, const std::string& adapter) {
    DetectedTool tool;
    tool.definition.id = "bench-" + adapter;
    tool.definition.name = "Bench " + adapter;
    tool.definition.adapter = adapter;
    tool.definition.data_hints = {fs::path_text(folder)};
    return tool;
}

// Short chat lines: a user's "hi" and an answer, 30.5 bytes a line.
void write_short_lines(const stdfs::path& path, std::size_t lines) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    for (std::size_t i = 0; i < lines; ++i) {
        out << (i % 2 == 0 ? R"({"role":"user","content":"hi"})"
                           : R"({"role":"bot","content":"ok"})")
            << '\n';
    }
}

// Four files of 1,425,000 short messages each.
const stdfs::path& short_message_tree() {
    static const stdfs::path root = [] {
        const stdfs::path dir = scratch("short-4x45mb");
        if (is_complete(dir)) return dir;
        for (int i = 0; i < 4; ++i) {
            write_short_lines(dir / ("chat-" + std::to_string(i) + ".jsonl"), 1'425'000);
        }
        mark_complete(dir);
        return dir;
    }();
    return root;
}

// A folder with a 90 MB JSON Lines file of 2.86 million short lines and a
// 59 MB JSON document whose "messages" array holds 1.5 million messages.
const stdfs::path& large_files_folder() {
    static const stdfs::path root = [] {
        const stdfs::path dir = scratch("large-files");
        if (is_complete(dir)) return dir;
        std::ofstream lines(dir / "lines-90mb.jsonl", std::ios::binary | std::ios::trunc);
        for (std::size_t i = 0; i < 2'860'000; ++i) {
            lines << (i % 2 == 0 ? R"({"role":"user","content":"hi!"})"
                                 : R"({"role":"bot","content":"ok."})")
                  << '\n';
        }
        lines.close();
        std::ofstream array(dir / "array-59mb.json", std::ios::binary | std::ios::trunc);
        array << R"({"title":"big","messages":[)";
        for (std::size_t i = 0; i < 1'500'000; ++i) {
            if (i > 0) array << ',';
            array << (i % 2 == 0 ? R"({"role":"user","content":"hello there"})"
                                 : R"({"role":"assistant","content":"hi"})");
        }
        array << "]}";
        array.close();
        mark_complete(dir);
        return dir;
    }();
    return root;
}

// 1,236 Claude Code transcripts, 500 MiB together, of sizes spread from a
// few KiB to a few MiB, about 1.15 KB of file per message.
constexpr std::size_t CLAUDE_FILES = 1236;
constexpr std::size_t CLAUDE_BYTES = std::size_t{500} << 20;

const stdfs::path& claude_tree() {
    static const stdfs::path root = [] {
        const stdfs::path dir = scratch("claude-500mib");
        if (is_complete(dir)) return dir;
        stdfs::remove_all(dir / "projects");
        std::mt19937_64 rng(1236);
        std::lognormal_distribution<double> spread(0.0, 1.0);
        std::vector<double> weights(CLAUDE_FILES);
        for (double& w : weights) w = spread(rng);
        double sum = 0;
        for (double w : weights) sum += w;
        for (std::size_t i = 0; i < CLAUDE_FILES; ++i) {
            const stdfs::path folder =
                dir / "projects" / ("-home-dev-project-" + std::to_string(i % 40));
            stdfs::create_directories(folder);
            bench::SessionShape shape;
            shape.max_tool_output = 400;
            shape.seed = 1000 + i;
            const auto bytes = static_cast<std::size_t>(weights[i] / sum * CLAUDE_BYTES);
            bench::write_claude_session(folder / ("session-" + std::to_string(i) + ".jsonl"),
                                        std::max<std::size_t>(bytes, 4096), shape);
        }
        mark_complete(dir);
        return dir;
    }();
    return root;
}

DiscoveryOptions every_conversation() {
    DiscoveryOptions options;
    options.max_conversations = 100'000;
    return options;
}

// One discovery through a fresh service; with `cache_file`, through a cache
// on that file (which is then saved).
std::vector<Conversation> discover_once(const DetectedTool& tool, const stdfs::path* cache_file) {
    std::shared_ptr<DiscoveryCache> cache;
    if (cache_file != nullptr) cache = std::make_shared<DiscoveryCache>(*cache_file);
    ConversationDiscoveryService service(cache);
    return service.discover(tool, every_conversation());
}

std::size_t message_count(const std::vector<Conversation>& conversations) {
    std::size_t messages = 0;
    for (const Conversation& c : conversations) messages += c.messages.size();
    return messages;
}

enum class CacheUse {
    none,      // no cache at all
    writing,   // a cache that starts empty, saved at the end
    new_run,   // a cache file written by an earlier run, loaded first
    same_run,  // the same service again, its cache already in memory
};

void run_discovery(benchmark::State& state, const std::string& name, const stdfs::path& tree,
                   const std::string& adapter, CacheUse use) {
    const DetectedTool tool = tool_reading(tree, adapter);
    const stdfs::path cache_file =
        scratch("state") / (adapter + "-" + tree.filename().string() + "-cache.json");
    const bool child = bench::in_peak_child();
    // A fresh process measuring its peak finds the cache the timed runs left.
    if ((use == CacheUse::new_run || use == CacheUse::same_run) && !child) {
        stdfs::remove(cache_file);
        discover_once(tool, &cache_file);
    }
    std::shared_ptr<DiscoveryCache> kept_cache;
    std::unique_ptr<ConversationDiscoveryService> kept_service;
    if (use == CacheUse::same_run) {
        kept_cache = std::make_shared<DiscoveryCache>(cache_file);
        kept_service = std::make_unique<ConversationDiscoveryService>(kept_cache);
        kept_service->discover(tool, every_conversation());
    }
    // The time is that of having the records in hand: they are freed
    // outside it, as the discovery benchmarks do. Freeing them costs the
    // same after a cold run as after a warm one (110-230 ms for the Claude
    // tree's 330,000 messages), so timing it would only blur the two.
    auto once = [&]() -> std::vector<Conversation> {
        switch (use) {
            case CacheUse::none:
                return discover_once(tool, nullptr);
            case CacheUse::writing:
            case CacheUse::new_run:
                return discover_once(tool, &cache_file);
            case CacheUse::same_run:
                return kept_service->discover(tool, every_conversation());
        }
        return {};
    };
    // A first run finds no cache file. Removing the last run's is not timed:
    // dropping a file of hundreds of megabytes takes the system a while.
    auto no_cache_file = [&] {
        if (use == CacheUse::writing) stdfs::remove(cache_file);
    };
    bench::peak_child_work([&] {
        no_cache_file();
        once();
    });
    std::size_t messages = 0;
    for (auto _ : state) {
        state.PauseTiming();
        no_cache_file();
        state.ResumeTiming();
        std::vector<Conversation> found = once();
        state.PauseTiming();
        messages = message_count(found);
        found = {};
        state.ResumeTiming();
    }
    const double bytes = static_cast<double>(tree_bytes(tree));
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes) * state.iterations());
    state.counters["messages"] = static_cast<double>(messages);
    state.counters["tree_MiB"] = bytes / MIB;
    if (stdfs::exists(cache_file) && use != CacheUse::none)
        state.counters["cache_MiB"] = static_cast<double>(stdfs::file_size(cache_file)) / MIB;
    const double peak = bench::fresh_process_peak_mib(name);
    state.counters["peak_MiB"] = peak;
    state.counters["peak_per_tree_byte"] = peak * MIB / bytes;
    state.counters["largest_file_MiB"] = static_cast<double>(largest_file(tree)) / MIB;
}

// One run per repetition, the best of them reported, with CPU time.
void repeat_once(benchmark::internal::Benchmark* bench) {
    bench->Unit(benchmark::kMillisecond)
        ->Iterations(1)
        ->Repetitions(REPETITIONS)
        ->ComputeStatistics("best", best_of)
        ->MeasureProcessCPUTime()
        ->UseRealTime();
}

void register_discovery(const std::string& name, const stdfs::path& (*tree)(),
                        const std::string& adapter, CacheUse use) {
    repeat_once(benchmark::RegisterBenchmark(name.c_str(),
                                             [name, tree, adapter, use](benchmark::State& state) {
                                                 run_discovery(state, name, tree(), adapter, use);
                                             }));
}

// Reading one file as `quenvarro read` does.
void run_read(benchmark::State& state, const std::string& name, const stdfs::path& file) {
    DetectedTool tool = tool_reading(file.parent_path(), "generic");
    std::size_t messages = 0;
    auto once = [&] {
        auto c = detail::file_to_conversation(file, tool);
        messages = c ? c->messages.size() : 0;
    };
    bench::peak_child_work(once);
    for (auto _ : state) once();
    const double bytes = static_cast<double>(stdfs::file_size(file));
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes) * state.iterations());
    state.counters["messages"] = static_cast<double>(messages);
    state.counters["file_MiB"] = bytes / MIB;
    const double peak = bench::fresh_process_peak_mib(name);
    state.counters["peak_MiB"] = peak;
    state.counters["peak_per_file_byte"] = peak * MIB / bytes;
    state.counters["bytes_per_message"] = peak * MIB / static_cast<double>(messages);
}

void register_read(const std::string& name, const char* file) {
    repeat_once(benchmark::RegisterBenchmark(name.c_str(), [name, file](benchmark::State& state) {
        run_read(state, name, large_files_folder() / file);
    }));
}

// The processor time (user and system) the finished child processes of this
// program have used so far, in seconds.
double children_cpu_seconds() {
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    const auto seconds = [](const timeval& t) {
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
    };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Python's json.loads on every line of the Claude tree, the yardstick of
// cold discovery: the same files read in the same run. Its time is the
// processor time of the Python process, as the discovery benchmarks report
// theirs: on a shared machine the wall time says more of the others' load.
void BM_PythonJsonLoadsPerLine_Claude500MiB(benchmark::State& state) {
    const stdfs::path& tree = claude_tree();
    const std::string command =
        "python3 -c \"import json, pathlib, sys\n"
        "for p in sorted(pathlib.Path(sys.argv[1]).rglob('*.jsonl')):\n"
        "    with open(p, 'rb') as f:\n"
        "        for line in f:\n"
        "            line = line.strip()\n"
        "            if line:\n"
        "                json.loads(line)\n\" '" +
        fs::path_text(tree) + "'";
    for (auto _ : state) {
        const double before = children_cpu_seconds();
        if (bench::run_command(command) != 0) state.SkipWithError("python3 failed");
        state.SetIterationTime(children_cpu_seconds() - before);
    }
    state.SetBytesProcessed(tree_bytes(tree) * state.iterations());
}
BENCHMARK(BM_PythonJsonLoadsPerLine_Claude500MiB)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(3)
    ->ComputeStatistics("best", best_of)
    ->UseManualTime();

// A 300 MiB store in WAL mode (250 sessions of 4,000 messages, indexed by
// session) whose tool is running: a writer process holds it open and has
// committed further rows into its log, which is not checkpointed.
class LiveStore {
  public:
    LiveStore() {
        const stdfs::path dir = scratch("wal-300mib");
        path_ = dir / "state.db";
        if (!is_complete(dir)) {
            stdfs::remove(path_);
            const std::string make =
                "python3 -c \"import sqlite3, sys\n"
                "db = sqlite3.connect(sys.argv[1])\n"
                "db.execute('PRAGMA journal_mode=WAL')\n"
                "db.execute('CREATE TABLE messages(id INTEGER PRIMARY KEY, session_id TEXT, "
                "role TEXT, content TEXT, created_at TEXT)')\n"
                "db.execute('CREATE INDEX messages_session ON messages(session_id, created_at)')\n"
                "text = 'lorem ipsum dolor sit amet, consectetur adipiscing elit ' * 4\n"
                "rows = ((f's{s}', 'user' if i % 2 == 0 else 'assistant', f'{i} {text}', "
                "f'2025-01-01T00:{i // 60 % 60:02d}:{i % 60:02d}') "
                "for s in range(250) for i in range(4000))\n"
                "db.executemany('INSERT INTO messages(session_id, role, content, created_at) "
                "VALUES (?, ?, ?, ?)', rows)\n"
                "db.commit()\n"
                "db.close()\n\" '" +
                fs::path_text(path_) + "'";
            if (bench::run_command(make) != 0) throw std::runtime_error("cannot make the store");
            mark_complete(dir);
        }
        // The tool: commits 2,000 rows into the log, then waits for its
        // standard input to close.
        const stdfs::path ready = dir / "writer-ready";
        stdfs::remove(ready);
        const std::string writer =
            "python3 -c \"import sqlite3, sys, pathlib\n"
            "db = sqlite3.connect(sys.argv[1], isolation_level=None)\n"
            "db.execute('PRAGMA wal_autocheckpoint=0')\n"
            "db.execute('BEGIN')\n"
            "for i in range(2000):\n"
            "    db.execute('INSERT INTO messages(session_id, role, content, created_at) "
            "VALUES (?, ?, ?, ?)', ('s0', 'user', f'live {i}', '2026-01-01T00:00:00'))\n"
            "db.execute('COMMIT')\n"
            "pathlib.Path(sys.argv[2]).write_text('ok')\n"
            "sys.stdin.read()\n\" '" +
            fs::path_text(path_) + "' '" + fs::path_text(ready) + "'";
        writer_ = popen(writer.c_str(), "w");
        for (int i = 0; i < 600 && !stdfs::exists(ready); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ~LiveStore() {
        if (writer_ != nullptr) pclose(writer_);
    }
    LiveStore(const LiveStore&) = delete;
    LiveStore& operator=(const LiveStore&) = delete;

    const stdfs::path& path() const { return path_; }

  private:
    stdfs::path path_;
    FILE* writer_ = nullptr;
};

void report_store(benchmark::State& state, const stdfs::path& path) {
    state.counters["store_MiB"] = static_cast<double>(stdfs::file_size(path)) / MIB;
    stdfs::path wal = path;
    wal += "-wal";
    std::error_code ec;
    const auto log = stdfs::file_size(wal, ec);
    state.counters["log_MiB"] = ec ? 0.0 : static_cast<double>(log) / MIB;
}

// Opening the store and listing its tables: the fixed cost of every read.
void BM_OpenLiveWalStore300MiB(benchmark::State& state) {
    const LiveStore store;
    for (auto _ : state) {
        const sqlite::Database db = open_store_in_place(store.path());
        benchmark::DoNotOptimize(db.tables());
    }
    report_store(state, store.path());
}
BENCHMARK(BM_OpenLiveWalStore300MiB)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(REPETITIONS)
    ->ComputeStatistics("best", best_of)
    ->MeasureProcessCPUTime()
    ->UseRealTime();

// Reading the store's 250 sessions (at most 5,000 rows each).
void BM_DiscoverLiveWalStore300MiB(benchmark::State& state) {
    const LiveStore store;
    DetectedTool tool = tool_reading(store.path().parent_path(), "generic");
    bench::peak_child_work(
        [&] { (void)GenericSQLiteAdapter().discover_database(store.path(), tool, 250); });
    std::size_t found = 0;
    for (auto _ : state) {
        found = GenericSQLiteAdapter().discover_database(store.path(), tool, 250).size();
    }
    state.counters["conversations"] = static_cast<double>(found);
    report_store(state, store.path());
    state.counters["peak_MiB"] = bench::fresh_process_peak_mib("BM_DiscoverLiveWalStore300MiB");
}
BENCHMARK(BM_DiscoverLiveWalStore300MiB)->Apply(repeat_once);

const stdfs::path& short_tree() { return short_message_tree(); }
const stdfs::path& large_files() { return large_files_folder(); }
const stdfs::path& claude() {
    static const stdfs::path projects = claude_tree() / "projects";
    return projects;
}

[[maybe_unused]] const bool registered = [] {
    register_read("BM_Read_ShortLines90MB", "lines-90mb.jsonl");
    register_read("BM_Read_MessageArray59MB", "array-59mb.json");
    register_discovery("BM_Discover_LargeFilesFolder/cold", large_files, "generic", CacheUse::none);
    for (const auto& [suffix, use] :
         {std::pair{"cold", CacheUse::none}, std::pair{"cold_writing_cache", CacheUse::writing},
          std::pair{"warm_new_run", CacheUse::new_run},
          std::pair{"warm_same_run", CacheUse::same_run}}) {
        register_discovery(std::string("BM_Discover_Short4x45MB/") + suffix, short_tree,
                           "generic-jsonl", use);
        register_discovery(std::string("BM_Discover_Claude500MiB/") + suffix, claude, "claude",
                           use);
    }
    return true;
}();

}  // namespace
