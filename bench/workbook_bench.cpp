// The editable workbook at 100,000 records (20,000 conversations with four
// messages each): writing, reading back and the preflight, against
// python3-openpyxl reading and writing the very same cells in the same run,
// and the peak memory of a read against the uncompressed XML.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench_support.h"
#include "core/fs/files.h"
#include "core/zip/zip_reader.h"
#include "roundtrip/workbook/workbook_preflight.h"
#include "roundtrip/workbook/workbook_reader.h"
#include "roundtrip/workbook/workbook_writer.h"

namespace {

namespace stdfs = std::filesystem;
using qv::RoundTripDocument;

constexpr int CONVERSATIONS = 20000;
constexpr int MESSAGES_PER_CONVERSATION = 4;

// Text that compresses about as chat text does: words drawn from a large
// vocabulary of Turkish and English syllables, with numbers, paths and hashes.
class TextSource {
  public:
    explicit TextSource(std::uint64_t seed) : state_(seed) {
        static const char* const SYLLABLES[] = {
            "ka",   "re",  "ti",  "on",  "de",   "ğe",  "lı",  "şı", "çö", "mü",  "ya",  "zı",
            "the",  "ing", "str", "par", "ser",  "con", "fig", "bu", "il", "ler", "lar", "ex",
            "port", "im",  "tr",  "an",  "sfer", "da",  "ta",  "bi", "li", "yor", "mak", "dır"};
        constexpr std::size_t count = sizeof SYLLABLES / sizeof SYLLABLES[0];
        for (int i = 0; i < 4000; ++i) {
            std::string word;
            const int parts = 1 + static_cast<int>(next() % 4);
            for (int p = 0; p < parts; ++p) word += SYLLABLES[next() % count];
            words_.push_back(std::move(word));
        }
    }

    // About `bytes` long.
    std::string text(std::size_t bytes) {
        std::string out;
        while (out.size() < bytes) {
            const std::uint64_t kind = next() % 20;
            if (kind == 0) {
                out += "src/" + words_[next() % words_.size()] + "/" +
                       words_[next() % words_.size()] + ".cpp:" + std::to_string(next() % 900);
            } else if (kind == 1) {
                char hex[16];
                std::snprintf(hex, sizeof hex, "%08llx",
                              static_cast<unsigned long long>(next() & 0xffffffffu));
                out += hex;
            } else if (kind == 2) {
                out += std::to_string(next() % 100000);
            } else {
                out += words_[next() % words_.size()];
            }
            out += (next() % 12 == 0) ? ". " : " ";
        }
        return out;
    }

    std::uint64_t next() {
        std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }

  private:
    std::uint64_t state_;
    std::vector<std::string> words_;
};

const RoundTripDocument& document() {
    static const RoundTripDocument d = [] {
        RoundTripDocument doc;
        TextSource source(20250903);
        doc.generated_at = "2024-05-01T10:00:00+00:00";
        doc.conversations.reserve(CONVERSATIONS);
        for (int c = 0; c < CONVERSATIONS; ++c) {
            qv::Conversation conversation;
            conversation.id = "conversation-" + std::to_string(c);
            conversation.title = source.text(20 + source.next() % 40);
            conversation.source_tool_id = "claude-code";
            conversation.source_tool_name = "Claude Code";
            conversation.started_at = "2024-05-01T09:00:00+00:00";
            conversation.updated_at = "2024-05-01T10:00:00+00:00";
            conversation.workspace_path = "C:\\Users\\dev\\project-" + std::to_string(c % 50);
            conversation.source_path =
                "C:\\Users\\dev\\.claude\\projects\\" + std::to_string(c) + ".jsonl";
            conversation.model = "model-x";
            conversation.metadata = qv::json::Object{{"source_size", c * 1000}};
            for (int m = 0; m < MESSAGES_PER_CONVERSATION; ++m) {
                qv::ChatMessage message;
                message.index = m;
                message.role = m % 2 == 0 ? "user" : "assistant";
                // About 120 bytes on average: at 80,000 messages the Messages
                // sheet's markup is already some 54 MB of the 64 MiB a part
                // may hold.
                message.content = source.text(40 + source.next() % 160);
                message.timestamp = "2024-05-01T09:0" + std::to_string(m) + ":00+00:00";
                message.id = "message-" + std::to_string(c) + "-" + std::to_string(m);
                conversation.messages.push_back(std::move(message));
            }
            doc.conversations.push_back(std::move(conversation));
        }
        return doc;
    }();
    return d;
}

const std::string& workbook() {
    static const std::string bytes = qv::roundtrip::write_workbook_bytes(document());
    return bytes;
}

void BM_WorkbookWrite_100kRecords(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(qv::roundtrip::write_workbook_bytes(document()));
    }
    state.counters["records"] = CONVERSATIONS * (1 + MESSAGES_PER_CONVERSATION);
    state.counters["workbook_MiB"] = static_cast<double>(workbook().size()) / (1 << 20);
}
BENCHMARK(BM_WorkbookWrite_100kRecords)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(3)
    ->ReportAggregatesOnly(false);

void BM_WorkbookRead_100kRecords(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(qv::roundtrip::read_workbook_bytes(workbook()));
    }
    state.counters["records"] = CONVERSATIONS * (1 + MESSAGES_PER_CONVERSATION);
}
BENCHMARK(BM_WorkbookRead_100kRecords)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(3);

void BM_WorkbookPreflight_100kRecords(benchmark::State& state) {
    for (auto _ : state) qv::roundtrip::preflight_workbook(workbook());
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * workbook().size()));
}
BENCHMARK(BM_WorkbookPreflight_100kRecords)->Unit(benchmark::kMillisecond)->MinTime(3.0);

// Peak memory a read adds, next to the XML it reads (every part
// uncompressed).
void BM_WorkbookReadMemory_100kRecords(benchmark::State& state) {
    double xml = 0;
    auto archive = qv::zip::Archive::open(workbook(), qv::roundtrip::workbook_zip_policy());
    if (archive) {
        for (const auto& entry : archive.value().entries())
            xml += static_cast<double>(entry.uncompressed_size);
    }
    // The bytes are made before the fork, so the child's figure is the read
    // alone; memory freed earlier is given back first, or the child would
    // reuse pages already resident and the figure would come out too small.
    (void)workbook();
    malloc_trim(0);
    double peak = 0;
    for (auto _ : state) {
        peak = qv::bench::peak_increase_mib(
            [] { benchmark::DoNotOptimize(qv::roundtrip::read_workbook_bytes(workbook())); });
    }
    state.counters["read_peak_MiB"] = peak;
    state.counters["xml_MiB"] = xml / (1 << 20);
    state.counters["peak_per_xml"] = peak / (xml / (1 << 20));
}
BENCHMARK(BM_WorkbookReadMemory_100kRecords)->Unit(benchmark::kMillisecond)->Iterations(1);

// python3-openpyxl reading every cell of the same workbook (its fastest,
// read-only mode) and writing the same cells (its write-only mode); the
// script reports the CPU time of each.
void BM_OpenpyxlSameCells_100kRecords(benchmark::State& state) {
    if (qv::bench::run_command("/usr/bin/python3 -c 'import openpyxl' >/dev/null 2>&1") != 0) {
        state.SkipWithError("python3-openpyxl is not installed");
        return;
    }
    const stdfs::path folder = stdfs::temp_directory_path() / "quenvarro-workbook-bench";
    stdfs::create_directories(folder);
    const stdfs::path source = folder / "workbook.xlsx";
    qv::fs::write_file(source, workbook());
    const stdfs::path script = stdfs::path(QUENVARRO_BENCH_DIR) / "workbook_openpyxl.py";
    const stdfs::path times = folder / "times.txt";
    double read_seconds = 0;
    double write_seconds = 0;
    for (auto _ : state) {
        const std::string command = "/usr/bin/python3 '" + script.string() + "' '" +
                                    source.string() + "' '" + (folder / "copy.xlsx").string() +
                                    "' > '" + times.string() + "'";
        if (qv::bench::run_command(command) != 0) {
            state.SkipWithError("the openpyxl script failed");
            break;
        }
        std::ifstream in(times);
        in >> read_seconds >> write_seconds;
        state.SetIterationTime(read_seconds + write_seconds);
    }
    state.counters["read_s"] = read_seconds;
    state.counters["write_s"] = write_seconds;
    std::error_code ignored;
    stdfs::remove_all(folder, ignored);
}
BENCHMARK(BM_OpenpyxlSameCells_100kRecords)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(2);

}  // namespace
