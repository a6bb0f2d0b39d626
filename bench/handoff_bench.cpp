// Handing an archive over and exporting it: 2,000 conversations with
// 100,000 messages and about 200 MB of text, to three targets with archives
// and masking, and as the CSV bundle. Figures are per byte of conversation
// text; the work runs on every core, so wall time (real) and the process's
// CPU time over all threads are both reported.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "bench_support.h"
#include "core/models/conversation.h"
#include "core/zip/entry_data.h"
#include "export/export_service.h"
#include "transfer/transfer_service.h"

namespace {

namespace stdfs = std::filesystem;
using namespace qv;

constexpr std::size_t CONVERSATIONS = 2000;
constexpr std::size_t MESSAGES_PER_CONVERSATION = 50;
constexpr std::size_t MESSAGE_BYTES = 2000;

// Text that compresses about as well as real chat histories do (three to
// four times): prose over a vocabulary of common and made-up words, code
// lines with varied identifiers, Turkish letters, now and then a secret.
class TextMaker {
  public:
    TextMaker() : rng_(20260102) {
        const char* common[] = {
            "the",     "parser",    "should", "stream",  "lines", "instead", "of",    "loading",
            "file",    "memory",    "return", "value",   "error", "test",    "build", "json",
            "because", "when",      "we",     "need",    "to",    "make",    "sure",  "that",
            "works",   "with",      "large",  "inputs",  "and",   "bu",      "dosya", "değişiklik",
            "için",    "çalışıyor", "ğüşıöç", "İstanbul"};
        for (const char* w : common) words_.emplace_back(w);
        for (int i = 0; i < 2500; ++i) {
            std::string w;
            const int n = 3 + static_cast<int>(rng_() % 9);
            for (int k = 0; k < n; ++k) w += static_cast<char>('a' + rng_() % 26);
            words_.push_back(std::move(w));
        }
    }

    std::string message(std::size_t bytes, bool with_secret) {
        std::string out;
        out.reserve(bytes + 128);
        while (out.size() < bytes) {
            if (rng_() % 6 == 0) {
                out += "    auto " + word() + " = " + word() + "::" + word() + "(" + word() + ", " +
                       std::to_string(rng_() % 1000) + ");\n";
            } else {
                for (int i = 0; i < 12; ++i) {
                    out += word();
                    out += ' ';
                }
                out += ".\n";
            }
        }
        if (with_secret) out += "export OPENAI_API_KEY=sk-proj-Ab3dEf6hIj9kLm" + word() + "\n";
        return out;
    }

  private:
    // Small indices far more often, as in real text.
    const std::string& word() {
        const double u = std::generate_canonical<double, 32>(rng_);
        return words_[static_cast<std::size_t>(static_cast<double>(words_.size()) * u * u * u)];
    }

    std::mt19937 rng_;
    std::vector<std::string> words_;
};

struct Archive {
    std::vector<Conversation> conversations;
    std::size_t text_bytes = 0;
};

const Archive& archive() {
    static const Archive made = [] {
        Archive a;
        TextMaker maker;
        a.conversations.reserve(CONVERSATIONS);
        for (std::size_t c = 0; c < CONVERSATIONS; ++c) {
            Conversation conversation;
            conversation.id = "conv-" + std::to_string(c);
            conversation.title = "Oturum " + std::to_string(c) + ": ayrıştırıcıyı düzelt";
            conversation.source_tool_id = "claude-code";
            conversation.source_tool_name = "Claude Code";
            conversation.workspace_path = "C:\\Users\\ayse\\projeler\\uygulama";
            conversation.source_path = "C:\\Users\\ayse\\.claude\\projects\\" + conversation.id;
            conversation.updated_at = "2026-01-01T10:00:00+00:00";
            for (std::size_t m = 0; m < MESSAGES_PER_CONVERSATION; ++m) {
                ChatMessage message;
                message.index = static_cast<std::int64_t>(m);
                message.role = m % 2 == 0 ? "user" : "assistant";
                message.content = maker.message(MESSAGE_BYTES, m % 25 == 7);
                message.timestamp = "2026-01-01T10:00:00+00:00";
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

std::vector<DetectedTool> three_targets() {
    std::vector<DetectedTool> targets;
    for (const char* name : {"Codex CLI", "Gemini CLI", "Cursor"}) {
        DetectedTool t;
        t.definition.id = name;
        t.definition.name = name;
        targets.push_back(std::move(t));
    }
    return targets;
}

stdfs::path scratch(const std::string& name) {
    const stdfs::path dir = stdfs::temp_directory_path() / ("quenvarro-bench-" + name);
    stdfs::remove_all(dir);
    stdfs::create_directories(dir);
    return dir;
}

TransferResult hand_over(const stdfs::path& dir, bool zip = true, bool mask = true) {
    TransferOptions options;
    options.create_zip = zip;
    options.redact_sensitive_data = mask;
    options.workspace_path = (dir / "proje").string();
    options.output_root = (dir / "out").string();
    options.launch_targets = false;
    const TransferService service(dir / "transfers.jsonl");
    return service.transfer(archive().conversations, three_targets(), options);
}

void report_text(benchmark::State& state) {
    const Archive& a = archive();
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * a.text_bytes));
    state.counters["text_MB"] = static_cast<double>(a.text_bytes) / 1e6;
}

// Arguments: archives and masking on (1) or off (0); the target is the
// figure with both on, the others show where the time goes.
void BM_HandoffThreeTargets(benchmark::State& state) {
    archive();
    const stdfs::path dir = scratch("handoff");
    for (auto _ : state) {
        const TransferResult result = hand_over(dir, state.range(0) != 0, state.range(1) != 0);
        state.PauseTiming();
        stdfs::remove_all(result.root_path);
        state.ResumeTiming();
    }
    report_text(state);
    stdfs::remove_all(dir);
}
BENCHMARK(BM_HandoffThreeTargets)
    ->ArgNames({"zip", "mask"})
    ->Args({1, 1})
    ->Args({0, 1})
    ->Args({1, 0})
    ->Unit(benchmark::kSecond)
    ->Iterations(1)
    ->Repetitions(3)
    ->UseRealTime()
    ->MeasureProcessCPUTime();

void BM_CsvBundle(benchmark::State& state) {
    archive();
    const stdfs::path dir = scratch("csv");
    const ExportService service;
    for (auto _ : state) service.export_csv_bundle(dir / "rapor.zip", archive().conversations);
    report_text(state);
    state.counters["zip_MB"] = static_cast<double>(stdfs::file_size(dir / "rapor.zip")) / 1e6;
    stdfs::remove_all(dir);
}
BENCHMARK(BM_CsvBundle)
    ->Unit(benchmark::kSecond)
    ->Iterations(1)
    ->Repetitions(3)
    ->UseRealTime()
    ->MeasureProcessCPUTime();

// Each operation's peak resident memory against the conversation text, in
// a process of its own that holds the archive and runs it once.
void BM_HandoffPeakMemory(benchmark::State& state) {
    const Archive& a = archive();
    const bool csv = state.range(0) == 1;
    bench::peak_child_work([csv] {
        const stdfs::path dir = scratch(csv ? "peak-csv" : "peak-handoff");
        if (csv) {
            ExportService().export_csv_bundle(dir / "rapor.zip", archive().conversations);
        } else {
            hand_over(dir);
        }
        stdfs::remove_all(dir);
    });
    double peak = 0;
    for (auto _ : state)
        peak = bench::fresh_process_peak_mib(csv ? "BM_HandoffPeakMemory/csv:1"
                                                 : "BM_HandoffPeakMemory/csv:0");
    const double text_mib = static_cast<double>(a.text_bytes) / (1024.0 * 1024.0);
    state.counters["peak_MiB"] = peak;
    state.counters["peak_per_text"] = peak / text_mib;
}
BENCHMARK(BM_HandoffPeakMemory)
    ->ArgName("csv")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kSecond)
    ->Iterations(1)
    ->UseRealTime();

// The cost of the archives' Deflate level on the same text: the level the
// archives use (7) against the fastest one, for one conversation file's
// worth of text at a time.
void BM_DeflateLevel(benchmark::State& state) {
    const Archive& a = archive();
    std::string text;
    for (std::size_t c = 0; c < 50; ++c) {
        for (const ChatMessage& m : a.conversations[c].messages) text += m.content;
    }
    const int level = static_cast<int>(state.range(0));
    std::size_t stored = 0;
    for (auto _ : state) {
        stored = 0;
        for (std::size_t at = 0; at < text.size(); at += 100000)
            stored += zip::make_entry_data(std::string_view(text).substr(at, 100000),
                                           zip::Method::deflated, level)
                          .bytes.size();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
    state.counters["ratio"] = static_cast<double>(text.size()) / static_cast<double>(stored);
}
BENCHMARK(BM_DeflateLevel)->ArgName("level")->Arg(1)->Arg(7)->Unit(benchmark::kMillisecond);

}  // namespace
