// Whole-document work: canonical serialisation, to_dict, from_dict and clone
// of a 100,000-record document (10,000 conversations of 9 messages).
#include <benchmark/benchmark.h>

#include <string>

#include "bench_support.h"
#include "core/json/write.h"
#include "core/models/roundtrip_document.h"

namespace {

qv::RoundTripDocument make_document() {
    qv::RoundTripDocument doc;
    const std::string prose =
        "Bu bir deneme mesajıdır; parser akışı satır satır okunacak şekilde yeniden düzenlendi. "
        "The quick brown fox jumps over the lazy dog \"quoted\" and a tab\there. ";
    for (int c = 0; c < 10000; ++c) {
        qv::Conversation conv;
        conv.id = qv::stable_id({"tool", std::to_string(c)});
        conv.title = "Sohbet " + std::to_string(c);
        conv.source_tool_id = "claude-code";
        conv.source_tool_name = "Claude Code";
        conv.updated_at = "2025-11-02T16:21:59.123456+00:00";
        conv.workspace_path = "/home/dev/project";
        conv.metadata.set("format", ".jsonl");
        conv.metadata.set("session_id", "0f6c3d4e-1b2a-4c5d-8e9f-" + std::to_string(c));
        for (int m = 0; m < 9; ++m) {
            qv::ChatMessage msg;
            msg.index = m;
            msg.role = m % 2 == 0 ? "user" : "assistant";
            msg.content = prose + prose + std::to_string(m);
            msg.timestamp = "2025-11-02T16:21:59+00:00";
            msg.metadata.set("event_type", msg.role);
            conv.messages.push_back(std::move(msg));
        }
        doc.conversations.push_back(std::move(conv));
    }
    return doc;
}

const qv::RoundTripDocument& document() {
    static const qv::RoundTripDocument doc = make_document();
    return doc;
}

void BM_CanonicalSerialisation(benchmark::State& state) {
    const qv::json::Value dict = document().to_dict();
    std::size_t bytes = 0;
    for (auto _ : state) {
        std::string out;
        qv::json::write_canonical(dict, out);
        bytes = out.size();
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
    state.counters["canonical_MiB"] = static_cast<double>(bytes) / (1 << 20);
}
BENCHMARK(BM_CanonicalSerialisation)->Unit(benchmark::kMillisecond);

void BM_ToDict(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(document().to_dict());
}
BENCHMARK(BM_ToDict)->Unit(benchmark::kMillisecond);

void BM_FromDict(benchmark::State& state) {
    const qv::json::Value dict = document().to_dict();
    for (auto _ : state) benchmark::DoNotOptimize(qv::RoundTripDocument::from_dict(dict));
}
BENCHMARK(BM_FromDict)->Unit(benchmark::kMillisecond);

void BM_Clone(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(document().clone());
}
BENCHMARK(BM_Clone)->Unit(benchmark::kMillisecond);

// Run alone (--benchmark_filter=PeakMemory) for a clean figure: the document,
// its dictionary form and its canonical text held at once.
void BM_PeakMemoryOfARoundThroughText(benchmark::State& state) {
    std::size_t canonical = 0;
    for (auto _ : state) {
        qv::json::Value dict = document().to_dict();
        std::string out = qv::json::write_canonical(dict);
        canonical = out.size();
        qv::RoundTripDocument back = qv::RoundTripDocument::from_dict(dict);
        benchmark::DoNotOptimize(back.conversations.size());
    }
    state.counters["canonical_MiB"] = static_cast<double>(canonical) / (1 << 20);
    state.counters["peak_rss_MiB"] = qv::bench::peak_rss_mib();
}
BENCHMARK(BM_PeakMemoryOfARoundThroughText)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
