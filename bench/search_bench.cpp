// The message index at archive scale: indexing speed, the time of a query
// as the user types (95th percentile of many), and the size on disk.
//
// The archive is generated: 100,000 conversations of 10 messages of about
// 1 KB each (about 1 GB of text) at QUENVARRO_SEARCH_SCALE=1; the default
// 0.1 keeps a shared machine usable (10,000 conversations, ~100 MB). Words
// follow a Zipf-like spread over a vocabulary of prose, Turkish words and
// code identifiers, so common words are common and rare ones rare.

#include <benchmark/benchmark.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "bench_support.h"
#include "core/models/conversation.h"
#include "search/message_index.h"

namespace qv {
namespace {

namespace stdfs = std::filesystem;

double scale() {
    const char* text = std::getenv("QUENVARRO_SEARCH_SCALE");
    const double value = text != nullptr ? std::atof(text) : 0.1;
    return value > 0 ? value : 0.1;
}

std::vector<std::string> vocabulary() {
    static const char* const STEMS[] = {
        "config", "parse",  "token",  "index",  "query",  "build",  "cache",  "merge",
        "deploy", "server", "client", "stream", "buffer", "thread", "socket", "schema",
        "table",  "column", "commit", "branch", "docker", "module", "import", "export",
        "kayıt",  "dosya",  "ağaç",   "şifre",  "çıktı",  "görev",  "İzmir",  "ılık",
        "vector", "string", "object", "method", "render", "widget", "layout", "theme"};
    static const char* const ENDS[] = {"",   "s",   "er",  "ing", "ed",  "ion",
                                       "al", "ize", "lar", "ler", "_id", ".json"};
    std::vector<std::string> words;
    std::mt19937_64 random(7);
    for (const char* stem : STEMS) {
        for (const char* end : ENDS) words.push_back(std::string(stem) + end);
    }
    // Rarer made-up words and identifiers fill the long tail.
    static const char LETTERS[] = "abcdefghijklmnoprstuvyz";
    while (words.size() < 60000) {
        std::string w;
        const std::size_t length = 3 + random() % 9;
        for (std::size_t i = 0; i < length; ++i) w += LETTERS[random() % (sizeof(LETTERS) - 1)];
        if (random() % 5 == 0) w += "_" + words[random() % 200];
        words.push_back(std::move(w));
    }
    return words;
}

struct Archive {
    std::vector<Conversation> conversations;
    std::uint64_t text_bytes = 0;
    std::vector<std::string> words;
};

const Archive& archive() {
    static const Archive built = [] {
        Archive a;
        a.words = vocabulary();
        const auto conversations = static_cast<std::size_t>(100000 * scale());
        std::mt19937_64 random(20260101);
        // Zipf-like: the rank of a word is spread as exp of a uniform draw.
        const double top = std::log(static_cast<double>(a.words.size()));
        std::uniform_real_distribution<double> spread(0.0, top);
        a.conversations.reserve(conversations);
        for (std::size_t c = 0; c < conversations; ++c) {
            Conversation conv;
            conv.id = "conv-" + std::to_string(c);
            conv.title = "Sohbet " + std::to_string(c);
            conv.source_tool_id = c % 3 == 0 ? "codex" : "claude-code";
            conv.updated_at = "2026-01-01T00:00:" + std::to_string(c % 60) + "+00:00";
            for (int m = 0; m < 10; ++m) {
                ChatMessage message;
                message.role = m % 2 == 0 ? "user" : "assistant";
                message.index = m;
                std::string text;
                while (text.size() < 1000) {
                    const auto rank = static_cast<std::size_t>(std::exp(spread(random))) - 1;
                    text += a.words[std::min(rank, a.words.size() - 1)];
                    text += random() % 12 == 0 ? ". " : " ";
                }
                a.text_bytes += text.size();
                message.content = std::move(text);
                conv.messages.push_back(std::move(message));
            }
            a.conversations.push_back(std::move(conv));
        }
        return a;
    }();
    return built;
}

stdfs::path bench_folder() {
    const stdfs::path dir = stdfs::temp_directory_path() / "quenvarro-search-bench";
    stdfs::create_directories(dir);
    return dir;
}

std::uint64_t index_bytes(const stdfs::path& file) {
    std::uint64_t total = 0;
    std::error_code ec;
    for (const char* side : {"", "-wal"}) {
        stdfs::path p = file;
        p += side;
        const auto size = stdfs::file_size(p, ec);
        if (!ec) total += size;
    }
    return total;
}

// Processor time of `clock` (this process, or this thread) in milliseconds.
double cpu_time_ms(clockid_t clock) {
    timespec t{};
    clock_gettime(clock, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

// The index over the whole archive, built once for the query benchmarks.
const stdfs::path& built_index() {
    static const stdfs::path file = [] {
        const stdfs::path f = bench_folder() / "queries.sqlite";
        search::MessageIndex index(f);
        index.update(archive().conversations, true);
        return f;
    }();
    return file;
}

// The index is built by one thread per file of it, so its speed is the
// text over the wall time of the update; the processor time of all its
// threads is reported beside it.
void BM_SearchIndexBuild(benchmark::State& state) {
    const Archive& a = archive();
    const stdfs::path file = bench_folder() / "build.sqlite";
    double wall_ms = 0;
    double cpu_ms = 0;
    for (auto _ : state) {
        state.PauseTiming();
        for (const stdfs::path& f : {file, bench_folder() / "build-2.sqlite"}) {
            for (const char* side : {"", "-wal", "-shm"}) {
                stdfs::path p = f;
                p += side;
                stdfs::remove(p);
            }
        }
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        const double cpu_start = cpu_time_ms(CLOCK_PROCESS_CPUTIME_ID);
        search::MessageIndex index(file);
        index.update(a.conversations, true);
        cpu_ms = cpu_time_ms(CLOCK_PROCESS_CPUTIME_ID) - cpu_start;
        wall_ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count();
    }
    state.counters["text_MB"] = static_cast<double>(a.text_bytes) / 1e6;
    state.counters["MB_per_s"] = static_cast<double>(a.text_bytes) / 1e3 / wall_ms;
    state.counters["cpu_s"] = cpu_ms / 1e3;
    state.counters["index_per_text"] =
        static_cast<double>(index_bytes(file) + index_bytes(bench_folder() / "build-2.sqlite")) /
        static_cast<double>(a.text_bytes);
}
BENCHMARK(BM_SearchIndexBuild)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_SearchUpdateUnchanged(benchmark::State& state) {
    const Archive& a = archive();
    search::MessageIndex index(built_index());
    for (auto _ : state) benchmark::DoNotOptimize(index.update(a.conversations, true));
}
BENCHMARK(BM_SearchUpdateUnchanged)->Unit(benchmark::kMillisecond)->Iterations(3);

void report_percentiles(benchmark::State& state, std::vector<double> cpu,
                        std::vector<double> wall) {
    std::sort(cpu.begin(), cpu.end());
    std::sort(wall.begin(), wall.end());
    const auto at = [](const std::vector<double>& v, double q) {
        return v.empty() ? 0.0 : v[std::min(v.size() - 1, static_cast<std::size_t>(q * v.size()))];
    };
    state.counters["cpu_p50_ms"] = at(cpu, 0.50);
    state.counters["cpu_p95_ms"] = at(cpu, 0.95);
    state.counters["wall_p95_ms"] = at(wall, 0.95);
}

void run_queries(benchmark::State& state, const std::vector<std::string>& queries,
                 std::size_t limit = 50) {
    search::MessageIndex index(built_index());
    std::vector<double> cpu;
    std::vector<double> wall;
    std::size_t found = 0;
    for (auto _ : state) {
        for (const std::string& q : queries) {
            const auto w0 = std::chrono::steady_clock::now();
            const double c0 = cpu_time_ms(CLOCK_THREAD_CPUTIME_ID);
            const search::SearchResult r = index.search(q, {.tool_id = {}, .limit = limit});
            cpu.push_back(cpu_time_ms(CLOCK_THREAD_CPUTIME_ID) - c0);
            wall.push_back(
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - w0)
                    .count());
            found += r.conversations.size();
        }
    }
    report_percentiles(state, std::move(cpu), std::move(wall));
    state.counters["hits_per_query"] =
        static_cast<double>(found) / static_cast<double>(state.iterations() * queries.size());
}

void BM_SearchTwoWords(benchmark::State& state) {
    const std::vector<std::string>& words = archive().words;
    std::mt19937_64 random(3);
    std::vector<std::string> queries;
    // Words of every frequency, the second one still being typed.
    for (int i = 0; i < 200; ++i) {
        const std::string& a = words[random() % std::min<std::size_t>(words.size(), 2000)];
        const std::string& b = words[random() % std::min<std::size_t>(words.size(), 2000)];
        queries.push_back(a + " " + b);
    }
    run_queries(state, queries);
}
BENCHMARK(BM_SearchTwoWords)->Unit(benchmark::kMillisecond)->Iterations(1);

std::vector<std::string> one_letter_queries() {
    std::vector<std::string> queries;
    for (const char* letter : {"a", "b", "c", "d", "e", "k", "m", "p", "s", "t", "ş", "ı"}) {
        for (int i = 0; i < 10; ++i) queries.emplace_back(letter);
    }
    return queries;
}

void BM_SearchOneLetterPrefix(benchmark::State& state) { run_queries(state, one_letter_queries()); }
BENCHMARK(BM_SearchOneLetterPrefix)->Unit(benchmark::kMillisecond)->Iterations(1);

// As many conversations as the window lists: each one's snippet is made,
// most of this query's time.
void BM_SearchOneLetterPrefix200(benchmark::State& state) {
    run_queries(state, one_letter_queries(), 200);
}
BENCHMARK(BM_SearchOneLetterPrefix200)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
}  // namespace qv
