// The readers of the concrete formats against the generic rules, in one
// run: a 100 MB Claude Code transcript through both, and what recognising
// the shape of a file no reader knows costs next to reading it.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "bench_support.h"
#include "core/models/detected_tool.h"
#include "discovery/extraction/files.h"
#include "discovery/formats/registry.h"
#include "discovery/formats/shape_probe.h"

namespace {

namespace stdfs = std::filesystem;
using namespace qv;
using namespace qv::discovery;

// Returns a named path inside one shared temp folder, created if needed. Files are kept between
// runs.
stdfs::path scratch(const std::string& name) {
    const stdfs::path dir = stdfs::temp_directory_path() / "quenvarro-bench-formats";
    stdfs::create_directories(dir);
    return dir / name;
}

DetectedTool claude_tool() {
    DetectedTool tool;
    tool.definition.id = "claude-code";
    tool.definition.name = "Claude Code";
    return tool;
}

// Below MAX_FILE_BYTES (96 MiB), which a file of 100 MiB would exceed.
constexpr std::size_t LARGE_BYTES = 99'950'000;
constexpr std::size_t MEDIUM_BYTES = 1'000'000;
constexpr std::size_t SMALL_BYTES = 20'000;

// Written only if missing or smaller than LARGE_BYTES, and built once per process.
const stdfs::path& claude_100mb() {
    static const stdfs::path path = [] {
        const stdfs::path file = scratch("claude-code-100mb.jsonl");
        if (!stdfs::exists(file) || stdfs::file_size(file) < LARGE_BYTES)
            bench::write_claude_session(file, LARGE_BYTES);
        return file;
    }();
    return path;
}

// A chat log of a shape no reader knows: plain role/content lines.
void write_unknown(const stdfs::path& file, std::size_t bytes) {
    // Writes alternating user and assistant JSON lines until at least bytes are written. Each text
    // repeats the phrase until it reaches 200 + (turn × 37) % 1800 bytes; for example, turn 3
    // targets 311. Lengths therefore vary between 200 and 1,999 before overshoot. The phrase
    // includes multi-byte UTF-8.
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    const std::string words =
        "the build fails because the parser streams değişken tanımlı değil 函数返回 ok ";
    std::size_t written = 0;
    for (std::size_t turn = 0; written < bytes; ++turn) {
        std::string text;
        while (text.size() < 200 + (turn * 37) % 1800) text += words;
        const std::string line = std::string(R"({"role":")") +
                                 (turn % 2 == 0 ? "user" : "assistant") + R"(","content":")" +
                                 text + "\"}\n";
        out << line;
        written += line.size();
    }
}

// A static map keeps one path per requested size, so each size is checked or written once per
// process. The returned reference stays valid because std::map insertions never invalidate
// references.
const stdfs::path& unknown_file(std::size_t bytes) {
    static std::map<std::size_t, stdfs::path> files;
    auto it = files.find(bytes);
    if (it != files.end()) return it->second;
    const stdfs::path file = scratch("unknown-" + std::to_string(bytes) + ".jsonl");
    if (!stdfs::exists(file) || stdfs::file_size(file) < bytes) write_unknown(file, bytes);
    return files.emplace(bytes, file).first->second;
}

// Uses the file's size on disk, multiplied by the completed iteration count.
void count_bytes(benchmark::State& state, const stdfs::path& path) {
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(stdfs::file_size(path)));
}

// Today's generic rules on the transcript.
void BM_ClaudeCode100MB_GenericRules(benchmark::State& state) {
    const stdfs::path& path = claude_100mb();
    const DetectedTool tool = claude_tool();
    std::size_t messages = 0;
    for (auto _ : state) {
        auto conversation = detail::file_to_conversation(path, tool);
        messages = conversation ? conversation->messages.size() : 0;
        benchmark::DoNotOptimize(conversation);
    }
    count_bytes(state, path);
    state.counters["messages"] = static_cast<double>(messages);
}
BENCHMARK(BM_ClaudeCode100MB_GenericRules)->Unit(benchmark::kMillisecond)->Iterations(5);

// The same file recognised and read by the Claude Code reader.
void BM_ClaudeCode100MB_FormatReader(benchmark::State& state) {
    const stdfs::path& path = claude_100mb();
    const DetectedTool tool = claude_tool();
    std::size_t messages = 0;
    for (auto _ : state) {
        // Recognition sits inside the timed loop, so this figure includes probing the file as well
        // as reading it. If recognition fails, the run is marked as an error and ends.
        const auto source = formats::FormatRegistry::shipped().recognise(path);
        if (!source) {
            state.SkipWithError("not recognised");
            return;
        }
        auto conversations = source->reader->read(*source, tool);
        // Counts only the first conversation's messages, to compare with the single conversation
        // from the generic rules.
        messages = conversations.empty() ? 0 : conversations.front().messages.size();
        benchmark::DoNotOptimize(conversations);
    }
    count_bytes(state, path);
    state.counters["messages"] = static_cast<double>(messages);
}
BENCHMARK(BM_ClaudeCode100MB_FormatReader)->Unit(benchmark::kMillisecond)->Iterations(5);

// Asking every reader about a file none of them knows, and reading that
// file with the generic rules, for a large and a small file.
void BM_RecogniseUnknownFile(benchmark::State& state) {
    // range(0) picks the file size. unknown_file writes a missing file on first use, before timing
    // starts.
    const stdfs::path& path = unknown_file(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        auto source = formats::FormatRegistry::shipped().recognise(path);
        // A reader that claims this file marks the run as an error, because the figure only means
        // something for unrecognised files.
        if (source) state.SkipWithError("recognised");
        benchmark::DoNotOptimize(source);
    }
}
// Runs at 99,950,000, 1,000,000 and 20,000 bytes, the same sizes as BM_ReadUnknownFile, so the
// cost of recognising can be set beside the cost of reading.
BENCHMARK(BM_RecogniseUnknownFile)
    ->Arg(LARGE_BYTES)
    ->Arg(MEDIUM_BYTES)
    ->Arg(SMALL_BYTES)
    ->Unit(benchmark::kMicrosecond);

void BM_ReadUnknownFile(benchmark::State& state) {
    const stdfs::path& path = unknown_file(static_cast<std::size_t>(state.range(0)));
    const DetectedTool tool = claude_tool();
    for (auto _ : state) {
        auto conversation = detail::file_to_conversation(path, tool);
        benchmark::DoNotOptimize(conversation);
    }
    count_bytes(state, path);
}
BENCHMARK(BM_ReadUnknownFile)
    ->Arg(LARGE_BYTES)
    ->Arg(MEDIUM_BYTES)
    ->Arg(SMALL_BYTES)
    ->Unit(benchmark::kMicrosecond);

// The parts of recognising: reading the head, scanning it.
void BM_ProbeReadAndScan(benchmark::State& state) {
    // Uses the 20,000-byte file. of_file reads the head from disk on every iteration.
    const stdfs::path& path = unknown_file(SMALL_BYTES);
    for (auto _ : state) {
        auto probe = formats::ShapeProbe::of_file(path);
        benchmark::DoNotOptimize(probe);
    }
}
BENCHMARK(BM_ProbeReadAndScan)->Unit(benchmark::kMicrosecond);

void BM_ProbeScanOnly(benchmark::State& state) {
    const stdfs::path& path = unknown_file(SMALL_BYTES);
    std::ifstream in(path, std::ios::binary);
    // The head is read once, before the loop, so the timed loop covers only the scan. Set it
    // beside BM_ProbeReadAndScan to see how much of recognising is disk reading.
    std::string head(formats::ShapeProbe::HEAD_BYTES, '\0');
    in.read(head.data(), static_cast<std::streamsize>(head.size()));
    for (auto _ : state) {
        auto probe = formats::ShapeProbe::of_head(path, head, false);
        benchmark::DoNotOptimize(probe);
    }
}
BENCHMARK(BM_ProbeScanOnly)->Unit(benchmark::kMicrosecond);
}  // namespace
