// Reading one large history file, and rediscovering unchanged files through
// a warm discovery cache.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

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
    std::ifstream in("/proc/self/status");
    std::string line;
    const std::string prefix = std::string(field) + ":";
    while (std::getline(in, line)) {
        if (line.rfind(prefix, 0) == 0) return std::stoll(line.substr(prefix.size())) * 1024;
    }
    return -1;
}

// Starts a new peak: the kernel resets VmHWM to the current RSS.
void reset_peak_rss() {
    std::ofstream out("/proc/self/clear_refs");
    out << "5";
}

stdfs::path scratch_folder(const std::string& name) {
    const stdfs::path dir = stdfs::temp_directory_path() / ("quenvarro-bench-" + name);
    stdfs::create_directories(dir);
    return dir;
}

DetectedTool claude_tool() {
    DetectedTool tool;
    tool.definition.id = "claude-code";
    tool.definition.name = "Claude Code";
    return tool;
}

// Text of the kind transcripts carry: prose with some Turkish and CJK,
// escaped line ends, quotes and terminal colour codes.
class TextMaker {
  public:
    std::string make(std::size_t length) {
        static const char* const WORDS[] = {"the",
                                            "build",
                                            "fails",
                                            "because",
                                            "değişken",
                                            "tanımlı",
                                            "değil",
                                            "函数",
                                            "返回",
                                            "\\\"quoted\\\"",
                                            "path/to/file.cpp:42",
                                            "\\u001b[31merror\\u001b[0m",
                                            "\\n",
                                            "\\t",
                                            "refactor",
                                            "the",
                                            "parser",
                                            "so",
                                            "that",
                                            "it",
                                            "streams",
                                            "İstanbul",
                                            "çağrı",
                                            "ok"};
        std::string out;
        std::uniform_int_distribution<std::size_t> pick(0, std::size(WORDS) - 1);
        while (out.size() < length) {
            out += WORDS[pick(rng_)];
            out += ' ';
        }
        return out;
    }
    std::size_t between(std::size_t low, std::size_t high) {
        return std::uniform_int_distribution<std::size_t>(low, high)(rng_);
    }
    std::string hex(std::size_t digits) {
        static const char HEX[] = "0123456789abcdef";
        std::string out;
        for (std::size_t i = 0; i < digits; ++i) out += HEX[between(0, 15)];
        return out;
    }

  private:
    std::mt19937_64 rng_{20250903};
};

// A Claude Code project transcript of about `target` bytes: prompts,
// answers with thinking, tool calls and tool results, one JSON object per
// line with the envelope every line carries.
void write_claude_transcript(const stdfs::path& path, std::size_t target) {
    TextMaker text;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    const std::string session = "1af7fc5e-8455-4414-9ccd-011d40f70b2a";
    std::size_t written = 0;
    std::size_t turn = 0;
    std::string parent = "null";
    auto envelope = [&](const std::string& type, const std::string& message,
                        const std::string& extra) {
        const std::string uuid = text.hex(8) + "-" + text.hex(4) + "-4" + text.hex(3) + "-a" +
                                 text.hex(3) + "-" + text.hex(12);
        std::string line =
            R"({"parentUuid":)" + parent +
            R"(,"isSidechain":false,"userType":"external","cwd":"/home/dev/projects/quenvarro",)"
            R"("sessionId":")" +
            session + R"(","version":"1.0.98","gitBranch":"main","type":")" + type +
            R"(","message":)" + message + extra + R"(,"uuid":")" + uuid +
            R"(","timestamp":"2025-09-03T00:)" + std::to_string(10 + turn % 50) + ":" +
            std::to_string(10 + turn % 49) + ".123Z\"}\n";
        parent = "\"" + uuid + "\"";
        out << line;
        written += line.size();
    };
    const std::string usage =
        R"("stop_reason":null,"stop_sequence":null,"usage":{"input_tokens":4,"cache_creation_input_tokens":1843,)"
        R"("cache_read_input_tokens":13818,"output_tokens":318,"service_tier":"standard"}})";
    while (written < target) {
        ++turn;
        envelope("user",
                 R"({"role":"user","content":")" + text.make(text.between(40, 1200)) + "\"}", "");
        const std::string request = R"(,"requestId":"req_011C)" + text.hex(20) + "\"";
        const std::string msg_id = "msg_01" + text.hex(22);
        auto assistant = [&](const std::string& block) {
            envelope(
                "assistant",
                R"({"id":")" + msg_id +
                    R"(","type":"message","role":"assistant","model":"claude-sonnet-4-20250514",)"
                    R"("content":[)" +
                    block + "]," + usage,
                request);
        };
        assistant(R"({"type":"thinking","thinking":")" + text.make(text.between(100, 1500)) +
                  R"(","signature":")" + text.hex(64) + "\"}");
        const std::size_t tools = text.between(0, 3);
        for (std::size_t t = 0; t < tools; ++t) {
            const std::string tool_id = "toolu_01" + text.hex(22);
            assistant(
                R"({"type":"tool_use","id":")" + tool_id +
                R"(","name":"Bash","input":{"command":"grep -rn parser src/ | head -50","description":")" +
                text.make(40) + "\"}}");
            const std::string output = text.make(text.between(200, 6000));
            envelope("user",
                     R"({"role":"user","content":[{"tool_use_id":")" + tool_id +
                         R"(","type":"tool_result","content":")" + output +
                         R"(","is_error":false}]})",
                     R"(,"toolUseResult":{"stdout":")" + output +
                         R"(","stderr":"","interrupted":false,"isImage":false})");
        }
        assistant(R"({"type":"text","text":")" + text.make(text.between(200, 3000)) + "\"}");
    }
}

// 100 MB: a file of 100 MiB would be above MAX_FILE_BYTES (96 MiB) and is
// never read at all.
constexpr std::size_t TRANSCRIPT_BYTES = 99'950'000;

const stdfs::path& transcript_100mb() {
    static const stdfs::path path = [] {
        const stdfs::path file = scratch_folder("transcript") / "claude-code-100mb.jsonl";
        if (!stdfs::exists(file) || stdfs::file_size(file) < TRANSCRIPT_BYTES) {
            write_claude_transcript(file, TRANSCRIPT_BYTES);
        }
        return file;
    }();
    return path;
}

void BM_FileToConversation_ClaudeCode100MB(benchmark::State& state) {
    const stdfs::path& path = transcript_100mb();
    const auto size = static_cast<std::int64_t>(stdfs::file_size(path));
    const DetectedTool tool = claude_tool();
    const std::int64_t baseline = proc_status_bytes("VmRSS");
    reset_peak_rss();
    std::size_t messages = 0;
    for (auto _ : state) {
        auto conversation = detail::file_to_conversation(path, tool);
        if (!conversation) state.SkipWithError("no conversation");
        messages = conversation ? conversation->messages.size() : 0;
        benchmark::DoNotOptimize(conversation);
    }
    const std::int64_t peak = proc_status_bytes("VmHWM") - baseline;
    state.SetBytesProcessed(state.iterations() * size);
    state.counters["file_MiB"] = static_cast<double>(size) / (1 << 20);
    state.counters["messages"] = static_cast<double>(messages);
    state.counters["peak_rss_MiB"] = static_cast<double>(peak) / (1 << 20);
    state.counters["peak_per_file_byte"] = static_cast<double>(peak) / static_cast<double>(size);
}
BENCHMARK(BM_FileToConversation_ClaudeCode100MB)->Unit(benchmark::kMillisecond)->Iterations(5);

// 90 MiB of ordinary lines with one line of 50 MiB in the middle.
const stdfs::path& long_line_file() {
    static const stdfs::path path = [] {
        const stdfs::path file = scratch_folder("long-line") / "long-line-90mib.jsonl";
        if (stdfs::exists(file) && stdfs::file_size(file) >= (90u << 20)) return file;
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        const std::string filler(1000, 'f');
        const std::string ordinary =
            R"({"type":"user","message":{"role":"user","content":"a question )" + filler + "\"}}\n";
        std::size_t written = 0;
        for (; written < (20u << 20); written += ordinary.size()) out << ordinary;
        const std::string head = R"({"type":"assistant","message":{"role":"assistant","content":")";
        out << head << std::string(50u << 20, 'L') << "\"}}\n";
        written += head.size() + (50u << 20) + 4;
        for (; written < (90u << 20); written += ordinary.size()) out << ordinary;
        return file;
    }();
    return path;
}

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
    std::vector<stdfs::path> files;
    stdfs::path cache_path;
};

const CachedFiles& cached_files() {
    static const CachedFiles set = [] {
        CachedFiles s;
        const stdfs::path dir = scratch_folder("cache");
        s.cache_path = dir / "discovery-cache.json";
        for (int i = 0; i < 1500; ++i) {
            const stdfs::path file = dir / "projects" / ("session-" + std::to_string(i) + ".jsonl");
            if (!stdfs::exists(file)) {
                stdfs::create_directories(file.parent_path());
                write_claude_transcript(file, 20'000);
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
    std::size_t parsed = rediscover(cache, set.files, tool, conversations);  // loads the cache file
    for (auto _ : state) {
        conversations = 0;
        parsed += rediscover(cache, set.files, tool, conversations);
    }
    state.counters["files"] = static_cast<double>(set.files.size());
    state.counters["conversations"] = static_cast<double>(conversations);
    state.counters["files_parsed"] = static_cast<double>(parsed);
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
        DiscoveryCache cache;
        conversations = 0;
        parsed += rediscover(cache, set.files, tool, conversations);
    }
    state.counters["conversations"] = static_cast<double>(conversations);
    state.counters["files_parsed"] = static_cast<double>(parsed);
}
BENCHMARK(BM_ColdRediscovery1500)->Unit(benchmark::kMillisecond);

}  // namespace
