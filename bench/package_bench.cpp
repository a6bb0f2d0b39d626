// The .quenvarro package at about 100,000 records: writing and reading it
// against writing and reading the editable workbook alone (the package's
// own share is data.json, the manifest and the checks), and the raw
// preflight in MB/s.
//
// The document is the largest of round figures the structure budget lets
// through (100 conversations of 998 messages, see
// roundtrip_document_bench.cpp); its messages are short enough for the
// package, whose members are stored, to stay within 50 MiB.
#include <benchmark/benchmark.h>

#include <cstdlib>

#include <string>

#include "core/zip/zip_writer.h"
#include "roundtrip/package/package_codec.h"
#include "roundtrip/package/package_limits.h"
#include "roundtrip/package/package_preflight.h"
#include "roundtrip/workbook/workbook_preflight.h"
#include "roundtrip/workbook/workbook_codec.h"

namespace {

using qv::RoundTripDocument;

constexpr int CONVERSATIONS = 100;
constexpr int MESSAGES_PER_CONVERSATION = 998;

const RoundTripDocument& document() {
    static const RoundTripDocument d = [] {
        static const char* const WORDS[] = {"derleme",      "hatası", "parser", "build",   "ctest",
                                            "değişiklik",   "tests",  "pass",   "satır",   "json",
                                            "src/core/zip", "42",     "şimdi",  "çalıştır"};
        RoundTripDocument doc;
        doc.generated_at = "2024-05-01T10:00:00+00:00";
        std::uint32_t state = 20250903;
        const auto word = [&] {
            state = state * 1664525u + 1013904223u;
            return WORDS[(state >> 16) % std::size(WORDS)];
        };
        for (int c = 0; c < CONVERSATIONS; ++c) {
            qv::Conversation conversation;
            conversation.id = "conversation-" + std::to_string(c);
            conversation.title = std::string("Sohbet ") + word() + " " + std::to_string(c);
            conversation.source_tool_id = "claude-code";
            conversation.source_tool_name = "Claude Code";
            for (int m = 0; m < MESSAGES_PER_CONVERSATION; ++m) {
                qv::ChatMessage message;
                message.index = m;
                message.role = m % 2 == 0 ? "user" : "assistant";
                for (int w = 0; w < 8; ++w) message.content += std::string(word()) + " ";
                message.timestamp = "2024-05-01T09:00:00+00:00";
                conversation.messages.push_back(std::move(message));
            }
            doc.conversations.push_back(std::move(conversation));
        }
        return doc;
    }();
    return d;
}

const std::string& package() {
    static const std::string bytes = qv::roundtrip::QuenvarroPackageCodec().write_bytes(document());
    return bytes;
}

const std::string& workbook() {
    static const std::string bytes =
        qv::roundtrip::RoundTripWorkbookCodec().write_bytes(document());
    return bytes;
}

void BM_PackageWrite_100kRecords(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(qv::roundtrip::QuenvarroPackageCodec().write_bytes(document()));
    }
    state.counters["package_MiB"] = static_cast<double>(package().size()) / (1 << 20);
}
BENCHMARK(BM_PackageWrite_100kRecords)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(3);

void BM_PackageWorkbookAloneWrite_100kRecords(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(qv::roundtrip::RoundTripWorkbookCodec().write_bytes(document()));
    }
    state.counters["workbook_MiB"] = static_cast<double>(workbook().size()) / (1 << 20);
}
BENCHMARK(BM_PackageWorkbookAloneWrite_100kRecords)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(3);

// An unchanged package: the preflight, inflation, the manifest and data
// checks and the strict read of data.json; the workbook is only hashed.
void BM_PackageRead_100kRecords(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(qv::roundtrip::QuenvarroPackageCodec().read_bytes(package()));
    }
}
BENCHMARK(BM_PackageRead_100kRecords)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);

// The package with its workbook saved again, every part deflated anew by
// our own ZIP writer, as a spreadsheet program saves it with its own
// Deflate: other bytes than the manifest's,
// so it is read as an edit — the workbook is read too and its baseline
// compared — though no cell changed.
const std::string& edited_package() {
    static const std::string bytes = [] {
        qv::zip::Archive archive = qv::roundtrip::preflight_package(package());
        const std::string packaged = qv::roundtrip::inflate_package_member(archive, "workbook.xlsx");
        auto book = qv::zip::Archive::open(packaged, qv::roundtrip::workbook_zip_policy());
        if (!book) std::abort();
        qv::zip::ZipWriter resaved;
        for (const qv::zip::Entry& entry : book.value().entries()) {
            auto part = book.value().read(entry);
            if (!part) std::abort();
            resaved.add(entry.name, part.value());
        }
        qv::zip::ZipWriter out;
        for (const char* name : {"manifest.json", "data.json"}) {
            out.add(name, qv::roundtrip::inflate_package_member(archive, name),
                    qv::zip::Method::stored);
        }
        out.add("workbook.xlsx", resaved.bytes(), qv::zip::Method::stored);
        return out.bytes();
    }();
    return bytes;
}

void BM_PackageReadEdited_100kRecords(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            qv::roundtrip::QuenvarroPackageCodec().read_bytes(edited_package()));
    }
}
BENCHMARK(BM_PackageReadEdited_100kRecords)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(3);

void BM_PackageWorkbookAloneRead_100kRecords(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(qv::roundtrip::RoundTripWorkbookCodec().read_bytes(workbook()));
    }
}
BENCHMARK(BM_PackageWorkbookAloneRead_100kRecords)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(3);

void BM_PackagePreflight(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(qv::roundtrip::preflight_package(package()));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * package().size()));
}
BENCHMARK(BM_PackagePreflight)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The raw checks with every member's bytes taken out under the running
// limits and their CRC-32 checked: what a read costs before any JSON is
// parsed. The structure alone (above) reads only the directory and headers.
void BM_PackagePreflightAndMembers(benchmark::State& state) {
    for (auto _ : state) {
        qv::zip::Archive archive = qv::roundtrip::preflight_package(package());
        for (std::string_view name : qv::roundtrip::ALLOWED_MEMBERS)
            benchmark::DoNotOptimize(qv::roundtrip::inflate_package_member(archive, name));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * package().size()));
}
BENCHMARK(BM_PackagePreflightAndMembers)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace
