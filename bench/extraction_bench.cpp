// Reading one large history file, and rediscovering unchanged files through
// a warm discovery cache.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "bench_support.h"
#include "core/fs/files.h"
#include "core/models/detected_tool.h"
#include "discovery/cache/discovery_cache.h"
#include "discovery/extraction/file_status.h"
#include "discovery/extraction/files.h"

namespace {

namespace stdfs = std::filesystem;
using namespace qv;
using namespace qv::discovery;

// Resident set figures of this process from /proc (Linux), in bytes.
std::int64_t proc_status_bytes(const char* field) {
    // Scans /proc/self/status for the line "field:". The kernel gives these figures in kB, so the
    // value is multiplied by 1024; for example, "VmRSS:   123456 kB" yields 126,418,944. stoll
    // skips the leading spaces and stops at " kB". Returns -1 if the field is absent or the file
    // cannot be read.
    std::ifstream in("/proc/self/status");
    std::string line;
    const std::string prefix = std::string(field) + ":";
    while (std::getline(in, line)) {
        // rfind with position 0 only checks whether the line starts with the prefix; it never
        // searches further along the line.
        if (line.rfind(prefix, 0) == 0) return std::stoll(line.substr(prefix.size())) * 1024;
    }
    return -1;
}

// Starts a new peak: the kernel resets VmHWM to the current RSS.
void reset_peak_rss() {
    // If clear_refs cannot be opened, nothing is written and VmHWM is not reset. The reported peak
    // then covers the whole process so far.
    std::ofstream out("/proc/self/clear_refs");
    out << "5";
}

// One folder per name under the temp directory. It is never removed here, so generated inputs
// survive and are reused in later runs.
stdfs::path scratch_folder(const std::string& name) {
    const stdfs::path dir = stdfs::temp_directory_path() / ("quenvarro-bench-" + name);
    stdfs::create_directories(dir);
    return dir;
}

// Only the id and name are set; every other field keeps its default.
DetectedTool claude_tool() {
    DetectedTool tool;
    tool.definition.id = "claude-code";
    tool.definition.name = "Claude Code";
    return tool;
}

// 100 MB: a file of 100 MiB would be above MAX_FILE_BYTES (96 MiB) and is
// never read at all.
constexpr std::size_t TRANSCRIPT_BYTES = 99'950'000;

// Generated at most once per process. The file is rewritten only if it is missing or shorter than
// TRANSCRIPT_BYTES, so later runs reuse it.
const stdfs::path& transcript_100mb() {
    static const stdfs::path path = [] {
        const stdfs::path file = scratch_folder("transcript") / "claude-code-100mb.jsonl";
        if (!stdfs::exists(file) || stdfs::file_size(file) < TRANSCRIPT_BYTES) {
            bench::write_claude_session(file, TRANSCRIPT_BYTES);
        }
        return file;
    }();
    return path;
}

void BM_FileToConversation_ClaudeCode100MB(benchmark::State& state) {
    const stdfs::path& path = transcript_100mb();
    const auto size = static_cast<std::int64_t>(stdfs::file_size(path));
    const DetectedTool tool = claude_tool();
    // The baseline RSS is read before the peak reset, and the result subtracts it, so memory held
    // before the loop is excluded. For example, a baseline of 50 MiB and a VmHWM of 250 MiB report
    // peak_rss_MiB 200.
    const std::int64_t baseline = proc_status_bytes("VmRSS");
    reset_peak_rss();
    std::size_t messages = 0;
    for (auto _ : state) {
        auto conversation = detail::file_to_conversation(path, tool);
        // After SkipWithError the benchmark loop stops at its next check. messages then records 0.
        if (!conversation) state.SkipWithError("no conversation");
        // Only the last iteration's message count survives into the counter.
        messages = conversation ? conversation->messages.size() : 0;
        benchmark::DoNotOptimize(conversation);
    }
    // VmHWM covers all five iterations. Each iteration's conversation is destroyed at the end of
    // its loop body, so the figure reflects the largest single iteration on top of the baseline.
    const std::int64_t peak = proc_status_bytes("VmHWM") - baseline;
    state.SetBytesProcessed(state.iterations() * size);
    state.counters["file_MiB"] = static_cast<double>(size) / (1 << 20);
    state.counters["messages"] = static_cast<double>(messages);
    state.counters["peak_rss_MiB"] = static_cast<double>(peak) / (1 << 20);
    // For example, a 200 MiB peak over the 99,950,000-byte file gives about 2.1 bytes of peak per
    // file byte.
    state.counters["peak_per_file_byte"] = static_cast<double>(peak) / static_cast<double>(size);
}
BENCHMARK(BM_FileToConversation_ClaudeCode100MB)->Unit(benchmark::kMillisecond)->Iterations(5);

// 90 MiB of ordinary lines with one line of 50 MiB in the middle.
const stdfs::path& long_line_file() {
    // Built once and skipped if the file already has at least 90 MiB. Layout: ordinary lines until
    // at least 20 MiB, one line holding 50 MiB of 'L', then ordinary lines up to 90 MiB.
    static const stdfs::path path = [] {
        const stdfs::path file = scratch_folder("long-line") / "long-line-90mib.jsonl";
        if (stdfs::exists(file) && stdfs::file_size(file) >= (90u << 20)) return file;
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        const std::string filler(1000, 'f');
        const std::string ordinary =
            R"({"type":"user","message":{"role":"user","content":"a question )" + filler + "\"}}\n";
        std::size_t written = 0;
        // Each ordinary line is the same record of about 1 KB, so this loop overshoots 20 MiB by
        // less than one line.
        for (; written < (20u << 20); written += ordinary.size()) out << ordinary;
        const std::string head = R"({"type":"assistant","message":{"role":"assistant","content":")";
        out << head << std::string(50u << 20, 'L') << "\"}}\n";
        // Adds the long line's exact size: the head, 50 MiB of 'L', and 4 bytes for the closing
        // quote, two braces and newline. This keeps the final loop's 90 MiB target accurate.
        written += head.size() + (50u << 20) + 4;
        for (; written < (90u << 20); written += ordinary.size()) out << ordinary;
        return file;
    }();
    return path;
}

// Same baseline and peak method as the 100 MB benchmark, over three iterations of the
// single-long-line file.
void BM_FileToConversation_LongLine90MiB(benchmark::State& state) {
    const stdfs::path& path = long_line_file();
    const auto size = static_cast<std::int64_t>(stdfs::file_size(path));
    const DetectedTool tool = claude_tool();
    const std::int64_t baseline = proc_status_bytes("VmRSS");
    reset_peak_rss();
    for (auto _ : state) {
        auto conversation = detail::file_to_conversation(path, tool);
        if (!conversation) state.SkipWithError("no conversation");
        benchmark::DoNotOptimize(conversation);
    }
    const std::int64_t peak = proc_status_bytes("VmHWM") - baseline;
    state.SetBytesProcessed(state.iterations() * size);
    state.counters["peak_rss_MiB"] = static_cast<double>(peak) / (1 << 20);
    state.counters["peak_per_file_byte"] = static_cast<double>(peak) / static_cast<double>(size);
}
BENCHMARK(BM_FileToConversation_LongLine90MiB)->Unit(benchmark::kMillisecond)->Iterations(3);

// 1,500 unchanged transcripts of about 20 KB each, known to the cache.
struct CachedFiles {
    // files holds the 1,500 session paths in a fixed order. cache_path is the cache file that sits
    // beside them.
    std::vector<stdfs::path> files;
    stdfs::path cache_path;
};

const CachedFiles& cached_files() {
    // Built once per process. It writes any missing 20 KB sessions, deletes the old cache file so
    // the cache starts empty, stores every file's status and parse result, and then saves.
    static const CachedFiles set = [] {
        CachedFiles s;
        const stdfs::path dir = scratch_folder("cache");
        s.cache_path = dir / "discovery-cache.json";
        for (int i = 0; i < 1500; ++i) {
            const stdfs::path file = dir / "projects" / ("session-" + std::to_string(i) + ".jsonl");
            if (!stdfs::exists(file)) {
                stdfs::create_directories(file.parent_path());
                bench::write_claude_session(file, 20'000);
            }
            s.files.push_back(file);
        }
        stdfs::remove(s.cache_path);
        DiscoveryCache cache(s.cache_path);
        const DetectedTool tool = claude_tool();
        for (const stdfs::path& file : s.files) {
            cache.store(file, *file_status(file), tool, detail::file_to_conversation(file, tool));
        }
        cache.save();
        return s;
    }();
    return set;
}

// What the file adapter does per file: status, lookup, and only on a miss
// the parse. Returns the number of files parsed.
std::size_t rediscover(DiscoveryCache& cache, const std::vector<stdfs::path>& files,
                       const DetectedTool& tool, std::size_t& conversations) {
    // Per file, the status is fetched and looked up. Only on a miss is the file parsed, and the
    // result is stored even when it is empty so that the next lookup hits. conversations is only
    // added to, so callers reset it first.
    std::size_t parsed = 0;
    for (const stdfs::path& file : files) {
        const auto status = file_status(file);
        auto found = cache.lookup(file, *status, tool);
        if (!found.hit) {
            ++parsed;
            std::optional<Conversation> read = detail::file_to_conversation(file, tool);
            cache.store(file, *status, tool, read);
            if (read) found.conversations.push_back(std::move(*read));
        }
        conversations += found.conversations.size();
    }
    return parsed;
}

// The cache loaded earlier in the run: rediscovery is status calls and
// lookups only.
void BM_WarmCacheRediscovery1500(benchmark::State& state) {
    const CachedFiles& set = cached_files();
    const DetectedTool tool = claude_tool();
    DiscoveryCache cache(set.cache_path);
    std::size_t conversations = 0;
    // This first pass runs before the timed loop, so timed iterations start with the cache already
    // loaded. Its misses still count towards files_parsed, so any value above 0 shows entries that
    // did not match.
    std::size_t parsed = rediscover(cache, set.files, tool, conversations);  // loads the cache file
    for (auto _ : state) {
        conversations = 0;
        parsed += rediscover(cache, set.files, tool, conversations);
    }
    state.counters["files"] = static_cast<double>(set.files.size());
    state.counters["conversations"] = static_cast<double>(conversations);
    state.counters["files_parsed"] = static_cast<double>(parsed);
    // An iteration-invariant rate reports 1,500 × iterations divided by elapsed time. For example,
    // 3 ms per iteration gives 500,000 files per second.
    state.counters["files_per_second"] = benchmark::Counter(
        static_cast<double>(set.files.size()), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_WarmCacheRediscovery1500)->Unit(benchmark::kMillisecond);

// A new run: the cache file is read once, then every file is a hit.
void BM_NewRunCacheRediscovery1500(benchmark::State& state) {
    const CachedFiles& set = cached_files();
    const DetectedTool tool = claude_tool();
    std::size_t parsed = 0;
    std::size_t conversations = 0;
    for (auto _ : state) {
        // The cache is constructed inside the loop, so every iteration also pays to open the cache
        // file. conversations is then reset for the count.
        DiscoveryCache cache(set.cache_path);
        conversations = 0;
        parsed += rediscover(cache, set.files, tool, conversations);
    }
    state.counters["cache_file_MiB"] =
        static_cast<double>(stdfs::file_size(set.cache_path)) / (1 << 20);
    state.counters["conversations"] = static_cast<double>(conversations);
    state.counters["files_parsed"] = static_cast<double>(parsed);
}
BENCHMARK(BM_NewRunCacheRediscovery1500)->Unit(benchmark::kMillisecond);

// For comparison: the same files without a cache.
void BM_ColdRediscovery1500(benchmark::State& state) {
    const CachedFiles& set = cached_files();
    const DetectedTool tool = claude_tool();
    std::size_t parsed = 0;
    std::size_t conversations = 0;
    for (auto _ : state) {
        // A default-constructed cache starts empty, so every file misses and is parsed.
        // files_parsed grows by 1,500 per iteration, and nothing is saved.
        DiscoveryCache cache;
        conversations = 0;
        parsed += rediscover(cache, set.files, tool, conversations);
    }
    state.counters["conversations"] = static_cast<double>(conversations);
    state.counters["files_parsed"] = static_cast<double>(parsed);
}
BENCHMARK(BM_ColdRediscovery1500)->Unit(benchmark::kMillisecond);

}  // namespace
