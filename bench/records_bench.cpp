// Whole-document work: canonical serialisation, to_dict, from_dict and clone
// of a 100,000-record document (10,000 conversations of 9 messages).
#include <benchmark/benchmark.h>

#include <string>

#include "bench_support.h"
#include "core/json/parse.h"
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
            msg.metadata.set("event_type", msg.role.str());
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
    // One output buffer for every round: the figure is the serialisation, not
    // the first touch of 50 MiB of fresh pages, which costs more than the
    // writing on this virtual machine.
    std::string out;
    for (auto _ : state) {
        out.clear();
        qv::json::write_canonical(dict, out);
        bytes = out.size();
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
    state.counters["canonical_MiB"] = static_cast<double>(bytes) / (1 << 20);
}
BENCHMARK(BM_CanonicalSerialisation)->Unit(benchmark::kMillisecond)->MinTime(3.0);

void BM_ToDict(benchmark::State& state) {
    const qv::RoundTripDocument& doc = document();
    for (auto _ : state) benchmark::DoNotOptimize(doc.to_dict());
}
BENCHMARK(BM_ToDict)->Unit(benchmark::kMillisecond);

void BM_FromDict(benchmark::State& state) {
    const qv::json::Value dict = document().to_dict();
    for (auto _ : state) benchmark::DoNotOptimize(qv::RoundTripDocument::from_dict(dict));
}
BENCHMARK(BM_FromDict)->Unit(benchmark::kMillisecond);

void BM_Clone(benchmark::State& state) {
    const qv::RoundTripDocument& doc = document();
    for (auto _ : state) benchmark::DoNotOptimize(doc.clone());
}
BENCHMARK(BM_Clone)->Unit(benchmark::kMillisecond);

// Run alone (--benchmark_filter=PeakMemory) for clean figures: the resident
// size with the document built, then the peaks while its dictionary form and
// canonical text exist and while the document is rebuilt from the form.
void BM_PeakMemory(benchmark::State& state) {
    std::size_t canonical = 0;
    const qv::RoundTripDocument& doc = document();
    const double with_document = qv::bench::peak_rss_mib();
    double with_dict = 0;
    for (auto _ : state) {
        std::string text;
        {
            qv::json::Value dict = doc.to_dict();
            text = qv::json::write_canonical(dict);
            canonical = text.size();
            with_dict = qv::bench::peak_rss_mib();
        }
        const auto back = qv::json::parse(text);
        qv::RoundTripDocument rebuilt = qv::RoundTripDocument::from_dict(back.value());
        benchmark::DoNotOptimize(rebuilt.conversations.size());
    }
    state.counters["canonical_MiB"] = static_cast<double>(canonical) / (1 << 20);
    state.counters["rss_document_MiB"] = with_document;
    state.counters["peak_dict_and_text_MiB"] = with_dict;
    state.counters["peak_all_MiB"] = qv::bench::peak_rss_mib();
}
BENCHMARK(BM_PeakMemory)->Unit(benchmark::kMillisecond)->Iterations(1);

// What each whole-document operation needs on top of its input, as a
// multiple of the canonical JSON size: the output it builds and any working
// memory on the way.
void BM_PeakMemoryPerOperation(benchmark::State& state) {
    const qv::RoundTripDocument& doc = document();
    const qv::json::Value dict = doc.to_dict();
    const std::string text = qv::json::write_canonical(dict);
    const double canonical = static_cast<double>(text.size()) / (1 << 20);
    for (auto _ : state) {
        state.counters["to_dict_x"] =
            qv::bench::peak_increase_mib([&] { benchmark::DoNotOptimize(doc.to_dict()); }) /
            canonical;
        state.counters["from_dict_x"] =
            qv::bench::peak_increase_mib(
                [&] { benchmark::DoNotOptimize(qv::RoundTripDocument::from_dict(dict)); }) /
            canonical;
        state.counters["clone_x"] =
            qv::bench::peak_increase_mib([&] { benchmark::DoNotOptimize(doc.clone()); }) /
            canonical;
        state.counters["parse_x"] =
            qv::bench::peak_increase_mib([&] {
                benchmark::DoNotOptimize(qv::json::parse(text, qv::json::ParseMode::strict));
            }) /
            canonical;
        state.counters["document_and_dict_x"] = qv::bench::peak_increase_mib([] {
                                                    const qv::RoundTripDocument fresh =
                                                        make_document();
                                                    benchmark::DoNotOptimize(fresh.to_dict());
                                                }) /
                                                canonical;
    }
    state.counters["canonical_MiB"] = canonical;
}
BENCHMARK(BM_PeakMemoryPerOperation)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
