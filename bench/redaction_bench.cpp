#include <benchmark/benchmark.h>

#include <string>

#include "core/json/value.h"
#include "core/security/redaction.h"
#include "core/security/safe_paths.h"
#include "core/text/regex.h"

namespace {

using namespace qv;

const std::string PROSE =
    "Merhaba! Bu fonksiyonun İstanbul saat dilimine göre tarihi doğru yazdığından emin olmak "
    "istiyorum. "
    "```cpp\nauto when = std::chrono::system_clock::now(); // şimdiki zaman\nreturn "
    "format(when);\n```\n";

std::string prose(std::size_t bytes) {
    std::string text;
    while (text.size() < bytes) text += PROSE;
    return text;
}

// A message text of the given size with no secret in it: the common case.
void BM_RedactCleanText(benchmark::State& state) {
    const std::string text = prose(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(security::redact_secrets(text));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_RedactCleanText)->Arg(256)->Arg(4 << 10)->Arg(1 << 20);

// One secret of each kind every 4 KiB.
void BM_RedactTextWithSecrets(benchmark::State& state) {
    const std::string secrets = "password: hunter2hunter2 Bearer abcdefghijklmnopqrstuvwxyz ghp_" +
                                std::string(24, 'x') + " postgres://u:p@h/db AKIA" +
                                std::string(16, 'Q') + "\n";
    std::string text;
    while (text.size() < static_cast<std::size_t>(state.range(0))) text += prose(4 << 10) + secrets;
    for (auto _ : state) benchmark::DoNotOptimize(security::redact_secrets(text));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_RedactTextWithSecrets)->Arg(4 << 10)->Arg(1 << 20);

void BM_CountRedactions(benchmark::State& state) {
    const std::string text = prose(4 << 10) + "sk-" + std::string(30, 'a');
    for (auto _ : state) benchmark::DoNotOptimize(security::count_redactions(text));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_CountRedactions);

// Many private-key openings after the last closing marker: the masking must
// stay one pass over the text.
std::string unended_pem_blocks(std::size_t count) {
    std::string text = "-----BEGIN PRIVATE KEY-----\nabc\n-----END PRIVATE KEY-----\n";
    for (std::size_t i = 0; i < count; ++i)
        text += "-----BEGIN PRIVATE KEY-----\nMIIEvQIBADANBgkqhkiG9w0BAQEFAASC\n";
    return text;
}

void BM_RedactUnendedPemBlocks(benchmark::State& state) {
    const std::string text = unended_pem_blocks(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(security::redact_secrets(text));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_RedactUnendedPemBlocks)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// The same private-key pattern run over the whole text, for comparison: every
// opening searches on to the end of the text.
void BM_PemPatternOverWholeText(benchmark::State& state) {
    const std::string text = unended_pem_blocks(static_cast<std::size_t>(state.range(0)));
    const security::RedactionRule& rule = security::RULES().front();
    for (auto _ : state) {
        std::string copy = text;
        benchmark::DoNotOptimize(rule.pattern.replace_all(copy, rule.replacement));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_PemPatternOverWholeText)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_RedactStructure(benchmark::State& state) {
    json::Array messages;
    for (int i = 0; i < 200; ++i) {
        messages.push_back(json::Object{{"role", "user"}, {"content", PROSE}, {"index", i}});
    }
    const json::Value conversation(
        json::Object{{"title", "Başlık"}, {"messages", std::move(messages)}});
    for (auto _ : state) benchmark::DoNotOptimize(security::redact_structure(conversation));
}
BENCHMARK(BM_RedactStructure)->Unit(benchmark::kMicrosecond);

void BM_SanitizeFilename(benchmark::State& state) {
    const std::string title = "  Proje: İstanbul/Ankara karşılaştırması?  " + std::string(100, 'x');
    for (auto _ : state) benchmark::DoNotOptimize(security::sanitize_filename(title));
}
BENCHMARK(BM_SanitizeFilename);

}  // namespace
