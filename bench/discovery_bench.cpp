// Walking and ranking a large history tree, and discovering a tool's
// transcripts cold and again through a warm discovery cache.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench_support.h"
#include "core/fs/files.h"
#include "core/models/detected_tool.h"
#include "discovery/adapters/file_walk.h"
#include "discovery/cache/discovery_cache.h"
#include "discovery/service/conversation_discovery_service.h"

namespace {

namespace stdfs = std::filesystem;
using namespace qv;
using namespace qv::discovery;

stdfs::path scratch_folder(const std::string& name) {
    const stdfs::path dir = stdfs::temp_directory_path() / ("quenvarro-bench-" + name);
    stdfs::create_directories(dir);
    return dir;
}

// A file that marks a scratch tree as complete, so that an interrupted
// build of it is redone.
bool is_complete(const stdfs::path& dir) { return stdfs::exists(dir / ".complete"); }
void mark_complete(const stdfs::path& dir) { std::ofstream(dir / ".complete") << "ok"; }

// 20,000 small transcripts in 2,000 folders (50 projects of 40 sessions
// each), with modification times spread over a year in no order.
const stdfs::path& walk_tree() {
    static const stdfs::path root = [] {
        const stdfs::path dir = scratch_folder("walk-20000");
        if (is_complete(dir)) return dir;
        stdfs::remove_all(dir);
        std::mt19937_64 rng(42);
        std::uniform_int_distribution<int> seconds(0, 365 * 24 * 3600);
        const auto base = stdfs::file_time_type::clock::now() - std::chrono::hours(24 * 400);
        for (int project = 0; project < 50; ++project) {
            for (int session = 0; session < 40; ++session) {
                const stdfs::path folder = dir / "projects" /
                                           ("project-" + std::to_string(project)) /
                                           ("session-" + std::to_string(session));
                stdfs::create_directories(folder);
                for (int file = 0; file < 10; ++file) {
                    const stdfs::path path = folder / ("turn-" + std::to_string(file) + ".jsonl");
                    std::ofstream(path)
                        << R"({"type":"user","message":{"role":"user","content":"hi"}})" << '\n';
                    stdfs::last_write_time(path, base + std::chrono::seconds(seconds(rng)));
                }
            }
        }
        mark_complete(dir);
        return dir;
    }();
    return root;
}

void BM_WalkAndRank20000Files(benchmark::State& state) {
    const std::vector<stdfs::path> roots{walk_tree() / "projects"};
    std::size_t handed_on = 0;
    for (auto _ : state) {
        const auto paths = detail::iter_files(roots);
        handed_on = paths.size();
        benchmark::DoNotOptimize(paths);
    }
    state.counters["files"] = 20'000;
    state.counters["folders"] = 2'000;
    state.counters["handed_on"] = static_cast<double>(handed_on);
}
BENCHMARK(BM_WalkAndRank20000Files)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();

// 250 Claude Code project transcripts of 2 MiB each (500 MiB) in
// ~/.claude/projects/<project>/<session>.jsonl.
constexpr std::size_t TRANSCRIPTS = 250;
constexpr std::size_t TRANSCRIPT_BYTES = 2u << 20;

const stdfs::path& claude_home() {
    static const stdfs::path root = [] {
        const stdfs::path dir = scratch_folder("claude-500mib");
        if (is_complete(dir)) return dir;
        stdfs::remove_all(dir);
        const std::string transcript = bench::claude_transcript(TRANSCRIPT_BYTES);
        for (std::size_t i = 0; i < TRANSCRIPTS; ++i) {
            const stdfs::path folder =
                dir / ".claude" / "projects" / ("-home-dev-project-" + std::to_string(i % 25));
            stdfs::create_directories(folder);
            std::ofstream out(
                folder / ("0f6c3d4e-1b2a-4c5d-8e9f-" + std::to_string(100000000000 + i) + ".jsonl"),
                std::ios::binary);
            // Each file opens differently, so that no two are duplicates.
            out << R"({"type":"user","message":{"role":"user","content":"Session )" << i << R"("}})"
                << '\n';
            out << transcript;
        }
        mark_complete(dir);
        return dir;
    }();
    return root;
}

DetectedTool claude_code() {
    DetectedTool tool;
    tool.definition.id = "claude-code";
    tool.definition.name = "Claude Code";
    tool.definition.adapter = "claude";
    tool.definition.data_hints = {fs::path_text(claude_home() / ".claude" / "projects")};
    return tool;
}

std::int64_t tree_bytes() {
    std::int64_t total = 0;
    for (const auto& entry : stdfs::recursive_directory_iterator(claude_home() / ".claude")) {
        if (entry.is_regular_file()) total += static_cast<std::int64_t>(entry.file_size());
    }
    return total;
}

// A first discovery: every transcript parsed, its conversation stored in a
// cache that starts empty. The service writes the cache file (and flushes
// it to disk) on a thread of its own once the conversations are found:
// `written` false times what the caller waits for, true the whole work up
// to the file on disk. The application keeps the service, its cache and the
// conversations afterwards; dropping them is not timed. One untimed round
// first, so that the figures do not depend on this process touching fresh
// memory.
void BM_ColdDiscovery250Transcripts500MiB(benchmark::State& state) {
    const bool written = state.range(0) != 0;
    const DetectedTool tool = claude_code();
    const stdfs::path cache_file = scratch_folder("claude-500mib-state") / "discovery-cache.json";
    std::size_t found = 0;
    for (auto _ : state) {
        state.PauseTiming();
        stdfs::remove(cache_file);
        auto cache = std::make_shared<DiscoveryCache>(cache_file);
        auto service = std::make_unique<ConversationDiscoveryService>(cache);
        state.ResumeTiming();
        std::vector<Conversation> conversations = service->discover(tool);
        if (written) cache->wait_for_save();
        state.PauseTiming();
        cache->wait_for_save();
        found = conversations.size();
        conversations.clear();
        service.reset();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * tree_bytes());
    state.counters["conversations"] = static_cast<double>(found);
    state.counters["cache_file_MiB"] =
        static_cast<double>(stdfs::file_size(cache_file)) / (1 << 20);
    state.counters["peak_rss_MiB"] = bench::peak_rss_mib();
}
BENCHMARK(BM_ColdDiscovery250Transcripts500MiB)
    ->ArgName("written")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime()
    ->MinWarmUpTime(1)
    ->MinTime(8);

// The same without a cache: parsing alone.
void BM_DiscoveryWithoutCache250Transcripts500MiB(benchmark::State& state) {
    const DetectedTool tool = claude_code();
    ConversationDiscoveryService service;
    for (auto _ : state) {
        std::vector<Conversation> conversations = service.discover(tool);
        state.PauseTiming();
        conversations.clear();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * tree_bytes());
}
BENCHMARK(BM_DiscoveryWithoutCache250Transcripts500MiB)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime()
    ->MinWarmUpTime(1)
    ->MinTime(8);

// Discovering the unchanged tree again with the service that did the cold
// discovery: every transcript is a cache hit, and the cache file, unchanged,
// is not written again.
void BM_WarmRediscovery250Transcripts(benchmark::State& state) {
    const DetectedTool tool = claude_code();
    const stdfs::path cache_file = scratch_folder("claude-500mib-state") / "discovery-cache.json";
    stdfs::remove(cache_file);
    ConversationDiscoveryService service(std::make_shared<DiscoveryCache>(cache_file));
    service.discover(tool);
    std::vector<std::string> read;
    DiscoveryOptions options;
    options.progress = [&read](const std::string& path) { read.push_back(path); };
    std::size_t found = 0;
    for (auto _ : state) {
        std::vector<Conversation> conversations = service.discover(tool, options);
        state.PauseTiming();
        found = conversations.size();
        conversations.clear();
        state.ResumeTiming();
    }
    state.counters["conversations"] = static_cast<double>(found);
    state.counters["files_parsed"] = static_cast<double>(read.size());
}
BENCHMARK(BM_WarmRediscovery250Transcripts)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime()
    ->MinWarmUpTime(1);

}  // namespace
