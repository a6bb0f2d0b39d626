// The discovery cache's own costs: loading its file, building records from
// an entry's form, and the same records read from the history file again.
// The rates here set the rule that keeps an entry (MAX_FORM_TO_FILE).
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench_support.h"
#include "core/fs/files.h"
#include "core/fs/mapped_file.h"
#include "core/models/detected_tool.h"
#include "discovery/cache/cache_file.h"
#include "discovery/cache/discovery_cache.h"
#include "discovery/extraction/files.h"

namespace {

namespace stdfs = std::filesystem;
using namespace qv;
using namespace qv::discovery;

stdfs::path scratch() {
    const stdfs::path dir = stdfs::temp_directory_path() / "quenvarro-cache-bench";
    stdfs::create_directories(dir);
    return dir;
}

// The two ends of what histories hold: a million one-line messages (the
// form is largest next to its file), and a long Claude Code transcript.
const stdfs::path& short_lines_file() {
    static const stdfs::path path = [] {
        const stdfs::path file = scratch() / "short-lines.jsonl";
        if (!stdfs::exists(file)) {
            std::ofstream out(file, std::ios::binary);
            for (int i = 0; i < 1'000'000; ++i)
                out << R"({"role":"user","content":"message )" << i << "\"}\n";
        }
        return file;
    }();
    return path;
}

const stdfs::path& transcript_file() {
    static const stdfs::path path = [] {
        const stdfs::path file =
            scratch() / "projects" / "-home-dev-app" / "0f6c3d4e-1b2a-4c5d-8e9f-100000000000.jsonl";
        if (!stdfs::exists(file)) {
            stdfs::create_directories(file.parent_path());
            std::ofstream(file, std::ios::binary) << bench::claude_transcript(8u << 20);
        }
        return file;
    }();
    return path;
}

DetectedTool tool_for(const stdfs::path& file) {
    DetectedTool tool;
    tool.definition.id = "claude-code";
    tool.definition.name = "Claude Code";
    tool.definition.adapter = "claude";
    tool.definition.data_hints = {fs::path_text(file.parent_path())};
    return tool;
}

const stdfs::path& sample(int which) { return which == 0 ? short_lines_file() : transcript_file(); }
const char* sample_name(int which) { return which == 0 ? "short_lines" : "transcript"; }

// Reading the history file again: what a cache hit saves.
void BM_CacheSample_ReadFile(benchmark::State& state) {
    const stdfs::path& file = sample(static_cast<int>(state.range(0)));
    const DetectedTool tool = tool_for(file);
    std::size_t messages = 0;
    for (auto _ : state) {
        auto c = detail::file_to_conversation(file, tool);
        messages = c ? c->messages.size() : 0;
        benchmark::DoNotOptimize(c);
    }
    state.SetLabel(sample_name(static_cast<int>(state.range(0))));
    state.SetBytesProcessed(static_cast<std::int64_t>(stdfs::file_size(file)) * state.iterations());
    state.counters["messages"] = static_cast<double>(messages);
}
BENCHMARK(BM_CacheSample_ReadFile)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// Building the same records from the entry's form: what a hit costs. The
// bytes processed are those of the history file, so that the two rates
// compare directly; form_to_file is the ratio the keep rule bounds.
void BM_CacheSample_DecodeForm(benchmark::State& state) {
    const stdfs::path& file = sample(static_cast<int>(state.range(0)));
    const DetectedTool tool = tool_for(file);
    std::vector<Conversation> read{*detail::file_to_conversation(file, tool)};
    std::string form;
    cache_file::encode(read, form);
    read.clear();
    for (auto _ : state) {
        auto decoded = cache_file::decode(form);
        benchmark::DoNotOptimize(decoded);
    }
    const auto file_bytes = static_cast<double>(stdfs::file_size(file));
    state.SetLabel(sample_name(static_cast<int>(state.range(0))));
    state.SetBytesProcessed(static_cast<std::int64_t>(file_bytes) * state.iterations());
    state.counters["form_to_file"] = static_cast<double>(form.size()) / file_bytes;
}
BENCHMARK(BM_CacheSample_DecodeForm)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// Making the form: what storing an entry costs.
void BM_CacheSample_EncodeForm(benchmark::State& state) {
    const stdfs::path& file = sample(static_cast<int>(state.range(0)));
    const DetectedTool tool = tool_for(file);
    std::vector<Conversation> read{*detail::file_to_conversation(file, tool)};
    for (auto _ : state) {
        std::string form;
        cache_file::encode(read, form);
        benchmark::DoNotOptimize(form);
    }
    state.SetLabel(sample_name(static_cast<int>(state.range(0))));
    state.SetBytesProcessed(static_cast<std::int64_t>(stdfs::file_size(file)) * state.iterations());
}
BENCHMARK(BM_CacheSample_EncodeForm)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

namespace {

// Loading a whole cache file and building every entry's records, on the
// file the scale benchmark's Claude tree leaves (skipped without it).
void BM_CacheFile_LoadAndDecodeAll(benchmark::State& state) {
    const stdfs::path file = stdfs::temp_directory_path() / "quenvarro-scale-bench" / "state" /
                             "claude-projects-cache.json";
    if (!stdfs::exists(file)) {
        state.SkipWithError("no cache file");
        return;
    }
    std::size_t messages = 0;
    for (auto _ : state) {
        auto mapped = fs::MappedFile::open(file, MAX_CACHE_BYTES);
        auto entries = cache_file::read_entries(mapped.value()->bytes());
        messages = 0;
        for (const auto& e : *entries) {
            if (!e.cached) continue;
            auto decoded = cache_file::decode(e.body);
            for (const auto& c : *decoded) messages += c.messages.size();
        }
    }
    state.counters["messages"] = static_cast<double>(messages);
    state.SetBytesProcessed(static_cast<std::int64_t>(stdfs::file_size(file)) * state.iterations());
}
BENCHMARK(BM_CacheFile_LoadAndDecodeAll)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

}  // namespace
