// The editable workbook at 100,000 records (20,000 conversations with four
// messages each): writing, reading back and the preflight, against
// python3-openpyxl reading and writing the very same cells in the same run,
// and the peak memory of a read against the uncompressed XML.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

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

const char* const SENTENCES[] = {
    "Günaydın, bu projede derleme hatasını birlikte çözelim. ",
    "The build fails in src/core/json/parse.cpp at line 212 with an overflow. ",
    "Şu komutu çalıştır: cmake --build build -j2 && ctest --output-on-failure. ",
    "I changed the parser to keep integers beyond 64 bits as their digits. ",
    "Değişiklikten sonra testler geçiyor mu? Lütfen kontrol et. ",
    "配置文件已更新 — the tests pass now, 42 of 42. ",
};

std::string text_of(int seed, int sentences) {
    std::string out;
    for (int i = 0; i < sentences; ++i) out += SENTENCES[(seed + i * 7) % 6];
    return out;
}

const RoundTripDocument& document() {
    static const RoundTripDocument d = [] {
        RoundTripDocument doc;
        doc.generated_at = "2024-05-01T10:00:00+00:00";
        doc.conversations.reserve(CONVERSATIONS);
        for (int c = 0; c < CONVERSATIONS; ++c) {
            qv::Conversation conversation;
            conversation.id = "conversation-" + std::to_string(c);
            conversation.title = text_of(c, 1);
            conversation.source_tool_id = "claude-code";
            conversation.source_tool_name = "Claude Code";
            conversation.started_at = "2024-05-01T09:00:00+00:00";
            conversation.updated_at = "2024-05-01T10:00:00+00:00";
            conversation.workspace_path = "C:\\Users\\dev\\project-" + std::to_string(c % 50);
            conversation.source_path = "C:\\Users\\dev\\.claude\\projects\\" + std::to_string(c) + ".jsonl";
            conversation.model = "model-x";
            conversation.metadata = qv::json::Object{{"source_size", c * 1000}};
            for (int m = 0; m < MESSAGES_PER_CONVERSATION; ++m) {
                qv::ChatMessage message;
                message.index = m;
                message.role = m % 2 == 0 ? "user" : "assistant";
                message.content = text_of(c + m, 1 + (c + m) % 8);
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
BENCHMARK(BM_WorkbookWrite_100kRecords)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3)->ReportAggregatesOnly(false);

void BM_WorkbookRead_100kRecords(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(qv::roundtrip::read_workbook_bytes(workbook()));
    }
    state.counters["records"] = CONVERSATIONS * (1 + MESSAGES_PER_CONVERSATION);
}
BENCHMARK(BM_WorkbookRead_100kRecords)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);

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
        for (const auto& entry : archive.value().entries()) xml += static_cast<double>(entry.uncompressed_size);
    }
    // The bytes are made before the fork, so the child's figure is the read
    // alone.
    (void)workbook();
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
BENCHMARK(BM_OpenpyxlSameCells_100kRecords)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1)->Repetitions(2);

}  // namespace
