// The Excel report of 20,000 conversations with 200,000 messages, against
// python3-openpyxl writing the same cells in the same run, and the peak
// memory of the report next to the text it writes.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "bench_support.h"
#include "core/json/write.h"
#include "export/export_service.h"

namespace {

namespace stdfs = std::filesystem;
using namespace qv;

// The archive holds 20,000 conversations of 10 messages each, which gives the 200,000 messages.
// Each message is filled to at least 400 bytes, so message text alone comes to at least 80,000,000
// bytes.
constexpr std::size_t CONVERSATIONS = 20000;
constexpr std::size_t MESSAGES_PER_CONVERSATION = 10;
constexpr std::size_t MESSAGE_BYTES = 400;

// text_bytes adds up every message's content and every title in bytes. It is the denominator for
// throughput, text_MB and the peak-per-text ratio.
struct Archive {
    std::vector<Conversation> conversations;
    std::size_t text_bytes = 0;
};

const Archive& archive() {
    // Built once, on the first call, as a function-local static, then shared by every benchmark in
    // the process. The fixed seed makes the report and the openpyxl script see identical text in
    // every run.
    static const Archive made = [] {
        Archive a;
        std::mt19937 rng(20260102);
        const std::vector<std::string> words = {
            "the",   "parser", "should", "stream", "lines",     "dosya",    "değişiklik", "için",
            "value", "error",  "=x+1",   "build",  "çalışıyor", "İstanbul", "return",     "json"};
        for (std::size_t c = 0; c < CONVERSATIONS; ++c) {
            Conversation conversation;
            conversation.id = "conv-" + std::to_string(c);
            conversation.title = "Oturum " + std::to_string(c) + ": ayrıştırıcıyı düzelt";
            conversation.source_tool_name = "Claude Code";
            conversation.workspace_path = "C:\\Users\\ayse\\projeler\\uygulama";
            conversation.updated_at = "2026-01-01T10:00:00+00:00";
            for (std::size_t m = 0; m < MESSAGES_PER_CONVERSATION; ++m) {
                ChatMessage message;
                message.index = static_cast<std::int64_t>(m);
                message.role = m % 2 == 0 ? "user" : "assistant";
                message.timestamp = "2026-01-01T10:00:00+00:00";
                // Appends a random word and a separator until the content reaches MESSAGE_BYTES.
                // The last word can overshoot, so a message ends somewhere between 400 bytes and
                // 400 plus the longest word plus one. About one separator in nine is a newline.
                // Sizes count UTF-8 bytes, not characters.
                while (message.content.size() < MESSAGE_BYTES) {
                    message.content += words[rng() % words.size()];
                    message.content += rng() % 9 == 0 ? '\n' : ' ';
                }
                // With 10 messages per conversation, m runs 0..9, so m % 25 == 7 holds only for m
                // == 7. That makes exactly one message per conversation, 20,000 in all, that
                // carries the suffix; its bytes are counted in text_bytes on the next line.
                if (m % 25 == 7) message.content += " sk-proj-Ab3dEf6hIj9kLmNoPqRsTuVw";
                a.text_bytes += message.content.size();
                conversation.messages.push_back(std::move(message));
            }
            a.text_bytes += conversation.title.size();
            a.conversations.push_back(std::move(conversation));
        }
        return a;
    }();
    return made;
}

// Creates the folder if it is missing and returns it. BM_OpenpyxlSameCells deletes the whole
// folder at its end, and the next call here recreates it.
stdfs::path scratch() {
    const stdfs::path dir = stdfs::temp_directory_path() / "quenvarro-excel-bench";
    stdfs::create_directories(dir);
    return dir;
}

// Each iteration overwrites the same rapor.xlsx. range(0) is the mask argument and is passed as
// the final flag to export_excel_report.
void BM_ExcelReport_200kMessages(benchmark::State& state) {
    const Archive& a = archive();
    const stdfs::path path = scratch() / "rapor.xlsx";
    for (auto _ : state) {
        ExportService().export_excel_report(path, a.conversations, {}, {}, state.range(0) != 0);
    }
    // Throughput is measured against the conversation text, not the xlsx. xlsx_MB reads the file
    // left by the last iteration, so it must come after the loop.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * a.text_bytes));
    state.counters["text_MB"] = static_cast<double>(a.text_bytes) / 1e6;
    state.counters["xlsx_MB"] = static_cast<double>(stdfs::file_size(path)) / 1e6;
}
// One iteration per repetition, two repetitions each for mask 1 and mask 0. Wall time is used,
// with CPU time summed over all of the process's threads.
BENCHMARK(BM_ExcelReport_200kMessages)
    ->ArgName("mask")
    ->Arg(1)
    ->Arg(0)
    ->Unit(benchmark::kSecond)
    ->Iterations(1)
    ->Repetitions(2)
    ->UseRealTime()
    ->MeasureProcessCPUTime();

// The report's peak resident memory against the text, in a process of its
// own that holds the archive and writes the report once.
void BM_ExcelReportPeakMemory(benchmark::State& state) {
    const Archive& a = archive();
    // The lambda is handed to bench::peak_child_work. The measuring loop then asks
    // fresh_process_peak_mib using this benchmark's own registered name.
    bench::peak_child_work([&a] {
        ExportService().export_excel_report(scratch() / "peak.xlsx", a.conversations, {});
    });
    double peak = 0;
    for (auto _ : state) peak = bench::fresh_process_peak_mib("BM_ExcelReportPeakMemory");
    const double text_mib = static_cast<double>(a.text_bytes) / (1024.0 * 1024.0);
    state.counters["peak_MiB"] = peak;
    // Both values are in MiB, so the ratio is unitless. For example, a 160 MiB peak over about 80
    // MiB of text gives 2.0.
    state.counters["peak_per_text"] = peak / text_mib;
}
BENCHMARK(BM_ExcelReportPeakMemory)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

// python3-openpyxl writing the cells of the report's two data sheets, the
// conversations and the messages (its fastest, write-only mode, without
// styles or tables); the script reports its CPU time. Compare with the
// report unmasked (mask:0), since the script is given the texts as they are.
void BM_OpenpyxlSameCells(benchmark::State& state) {
    // Skips with an error instead of failing when python3 cannot import openpyxl. The redirection
    // hides the import error text.
    if (bench::run_command("/usr/bin/python3 -c 'import openpyxl' >/dev/null 2>&1") != 0) {
        state.SkipWithError("python3-openpyxl is not installed");
        return;
    }
    const Archive& a = archive();
    const stdfs::path dir = scratch();
    const stdfs::path conversation_rows = dir / "conversations.jsonl";
    const stdfs::path message_rows = dir / "messages.jsonl";
    {
        std::ofstream conversations(conversation_rows, std::ios::binary);
        std::ofstream messages(message_rows, std::ios::binary);
        for (const Conversation& c : a.conversations) {
            // Writes one JSON array per line, with ten fields per conversation taken from the same
            // archive the report uses.
            conversations << json::write_one_line(
                                 json::Array{c.id, c.title, c.source_tool_name,
                                             static_cast<std::int64_t>(c.message_count()),
                                             c.started_at, c.updated_at, c.model, c.workspace_path,
                                             c.source_path, c.preview()})
                          << '\n';
            for (const ChatMessage& m : c.messages) {
                // Each message row repeats its conversation's id and title. The number is 1-based
                // (index + 1), so indices 0..9 become 1..10.
                messages << json::write_one_line(json::Array{
                                c.id, c.title, m.index + 1, m.role.str(), m.timestamp.str(),
                                m.model.str(), m.tool_name.str(), m.content})
                         << '\n';
            }
        }
    }
    const stdfs::path script = stdfs::path(QUENVARRO_BENCH_DIR) / "excel_openpyxl.py";
    const stdfs::path times = dir / "times.txt";
    double seconds = 0;
    // Uses manual time: the time spent starting Python is not counted. Each iteration's time is
    // the seconds the script printed into times.txt.
    for (auto _ : state) {
        const std::string command = "/usr/bin/python3 '" + script.string() + "' '" +
                                    conversation_rows.string() + "' '" + message_rows.string() +
                                    "' '" + (dir / "openpyxl.xlsx").string() + "' > '" +
                                    times.string() + "'";
        // A non-zero exit marks the run as an error. The break stops the loop before times.txt,
        // possibly stale, is read.
        if (bench::run_command(command) != 0) {
            state.SkipWithError("the openpyxl script failed");
            break;
        }
        std::ifstream in(times);
        in >> seconds;
        state.SetIterationTime(seconds);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * a.text_bytes));
    // Uses the error_code overload so that removal never throws. It deletes the whole shared
    // scratch folder, including rapor.xlsx and peak.xlsx.
    std::error_code ignored;
    stdfs::remove_all(dir, ignored);
}
// A single iteration whose duration comes only from SetIterationTime.
BENCHMARK(BM_OpenpyxlSameCells)->Unit(benchmark::kSecond)->UseManualTime()->Iterations(1);

}  // namespace
