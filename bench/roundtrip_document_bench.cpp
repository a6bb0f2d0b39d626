// The round-trip document at about 100,000 records: validation, the canonical
// JSON writer, the strict reader against simdjson's DOM parse of the same
// bytes, the difference of two documents that differ in 1% of their records,
// and the peak memory of a strict read against the file's size.
//
// The node limit (1,000,000 values) binds before the record limit: every
// message is ten values, so the largest document of records is one of few
// conversations with many messages. 100 conversations of 998 messages each
// (99,900 records, 999,510 values) is the largest such document of round
// figures that still passes the budget.
#include <benchmark/benchmark.h>
#include <simdjson.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "bench_support.h"
#include "core/fs/files.h"
#include "roundtrip/document/canonical_reader.h"
#include "roundtrip/document/canonical_writer.h"
#include "roundtrip/document/diff.h"
#include "roundtrip/document/validation.h"

namespace {

namespace stdfs = std::filesystem;
using qv::RoundTripDocument;

constexpr int CONVERSATIONS = 100;
constexpr int MESSAGES_PER_CONVERSATION = 998;

const char* const SENTENCES[] = {
    "Günaydın, bu projede derleme hatasını birlikte çözelim. ",
    "The build fails in src/core/json/parse.cpp at line 212 with an overflow. ",
    "Şu komutu çalıştır: cmake --build build -j2 && ctest --output-on-failure. ",
    "I changed the parser to keep integers beyond 64 bits as their digits. ",
    "Değişiklikten sonra testler geçiyor mu? Lütfen kontrol et. ",
    "配置文件已更新 — the tests pass now, 42 of 42.\n\t",
};

std::string text_of(int seed, int sentences) {
    std::string out;
    for (int i = 0; i < sentences; ++i) out += SENTENCES[(seed + i * 7) % 6];
    return out;
}

RoundTripDocument make_document() {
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
        conversation.updated_at = "2024-05-01T10:00:00.123456+03:00";
        conversation.workspace_path = "C:\\Users\\dev\\project-" + std::to_string(c % 50);
        conversation.model = "model-x";
        conversation.messages.reserve(MESSAGES_PER_CONVERSATION);
        for (int m = 0; m < MESSAGES_PER_CONVERSATION; ++m) {
            qv::ChatMessage message;
            message.index = m;
            message.role = m % 2 == 0 ? "user" : "assistant";
            message.content = text_of(c + m, 1 + (c + m) % 8);
            message.timestamp = "2024-05-01T09:00:00Z";
            message.id = "message-" + std::to_string(c) + "-" + std::to_string(m);
            conversation.messages.push_back(std::move(message));
        }
        doc.conversations.push_back(std::move(conversation));
    }
    return doc;
}

const RoundTripDocument& document() {
    static const RoundTripDocument d = make_document();
    return d;
}

const std::string& canonical() {
    static const std::string bytes = qv::roundtrip::canonical_json(document());
    return bytes;
}

const stdfs::path& canonical_file() {
    static const stdfs::path path = [] {
        const stdfs::path p = stdfs::temp_directory_path() / "quenvarro-bench-document.json";
        qv::fs::write_file_atomic(p, canonical());
        return p;
    }();
    return path;
}

void BM_ValidateDocument100kRecords(benchmark::State& state) {
    const RoundTripDocument& d = document();
    for (auto _ : state) {
        auto issues = qv::roundtrip::validate_document(d);
        if (!issues.empty()) state.SkipWithError("the benchmark document has issues");
        benchmark::DoNotOptimize(issues);
    }
    state.counters["records"] = CONVERSATIONS * (1.0 + MESSAGES_PER_CONVERSATION);
}
BENCHMARK(BM_ValidateDocument100kRecords)->Unit(benchmark::kMillisecond);

void BM_WriteCanonicalJson100kRecords(benchmark::State& state) {
    const RoundTripDocument& d = document();
    for (auto _ : state) {
        std::string bytes = qv::roundtrip::canonical_json(d);
        benchmark::DoNotOptimize(bytes);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(canonical().size()));
}
BENCHMARK(BM_WriteCanonicalJson100kRecords)->Unit(benchmark::kMillisecond);

void BM_ReadCanonicalJsonStrictly100kRecords(benchmark::State& state) {
    const stdfs::path& path = canonical_file();
    for (auto _ : state) {
        RoundTripDocument d = qv::roundtrip::read_canonical_json(path);
        benchmark::DoNotOptimize(d);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(canonical().size()));
    state.counters["file_MiB"] = static_cast<double>(canonical().size()) / (1 << 20);
}
BENCHMARK(BM_ReadCanonicalJsonStrictly100kRecords)->Unit(benchmark::kMillisecond);

// The reference of the strict reader: simdjson's DOM parse of the same bytes
// (padding them is part of reading a file with simdjson).
void BM_SimdjsonDomSameDocument(benchmark::State& state) {
    const std::string& bytes = canonical();
    simdjson::dom::parser parser;
    for (auto _ : state) {
        simdjson::padded_string padded(bytes);
        auto element = parser.parse(padded);
        if (element.error()) state.SkipWithError("simdjson refused the document");
        benchmark::DoNotOptimize(element);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes.size()));
}
BENCHMARK(BM_SimdjsonDomSameDocument)->Unit(benchmark::kMillisecond);

// Two documents that differ in 1% of their records: every hundredth message
// gets a new text, and one conversation in a hundred a new title.
void BM_DiffDocumentsOnePercentChanged(benchmark::State& state) {
    const RoundTripDocument& before = document();
    RoundTripDocument after = before.clone();
    std::size_t n = 0;
    for (auto& conversation : after.conversations) {
        if (n++ % 100 == 0) conversation.title += " (düzenlendi)";
        for (auto& message : conversation.messages) {
            if (n++ % 100 == 0) message.content += " düzenlendi";
        }
    }
    std::size_t changed = 0;
    for (auto _ : state) {
        const auto diff = qv::roundtrip::diff_documents(before, after);
        changed = diff.changed_messages + diff.changed_conversations;
        benchmark::DoNotOptimize(diff);
    }
    state.counters["changed_records"] = static_cast<double>(changed);
}
BENCHMARK(BM_DiffDocumentsOnePercentChanged)->Unit(benchmark::kMillisecond);

// How far a strict read raises resident memory, against the file's size.
void BM_StrictReadPeakMemory(benchmark::State& state) {
    const stdfs::path& path = canonical_file();
    double increase = 0;
    for (auto _ : state) {
        increase = qv::bench::peak_increase_mib(
            [&] { benchmark::DoNotOptimize(qv::roundtrip::read_canonical_json(path)); });
    }
    const double file_mib = static_cast<double>(canonical().size()) / (1 << 20);
    state.counters["file_MiB"] = file_mib;
    state.counters["peak_increase_MiB"] = increase;
    state.counters["times_file"] = increase / file_mib;
}
BENCHMARK(BM_StrictReadPeakMemory)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
