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

// A conversation archive as masking sees it: code, Turkish and English prose,
// logs and configuration, with one secret of a rotating kind every ~10 KiB.
const std::string CODE_BLOCK =
    "```python\n"
    "def load_settings(path: str) -> dict:\n"
    "    with open(path, encoding=\"utf-8\") as handle:\n"
    "        data = json.load(handle)\n"
    "    return {key.lower(): value for key, value in data.items()}\n"
    "```\n"
    "```cpp\n"
    "for (const auto& [name, value] : settings) {\n"
    "    if (name == \"timeout\") config.timeout = std::stoi(value);\n"
    "}\n"
    "```\n";
const std::string ENGLISH =
    "The access log shows that the service restarted twice after the deployment; the "
    "password reset flow still works, and the secret rotation job ran at 03:00 UTC. Please "
    "check whether the API returns 401 for expired sessions before we ship.\n";
const std::string LOG_LINES =
    "2024-05-01T10:15:22Z INFO  request id=8f14e45f path=/api/v1/users status=200 took=12ms\n"
    "2024-05-01T10:15:23Z WARN  retrying connection to cache host=redis-primary attempt=2\n";

std::string secret_for(std::size_t i) {
    const std::string tail = std::to_string(100000 + i);
    switch (i % 8) {
        case 0:
            return "export OPENAI_API_KEY=sk-proj-Ab3dEf6hIj9kLm" + tail + "\n";
        case 1:
            return "token: ghp_R2d2C3p0Xw1ngYoda" + tail + "\n";
        case 2:
            return "aws_access_key_id = AKIAIOSFODNN7" + tail.substr(3, 3) + "EXAM\n";
        case 3:
            return "Authorization: Bearer abcDEF123.ghiJKL456_mno" + tail + "\n";
        case 4:
            return "DATABASE_URL=postgresql://app:s3cr3t@db.internal:5432/app" + tail + "\n";
        case 5:
            return "password = \"correct-horse-" + tail + "\"\n";
        case 6:
            return "id_token eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxMjM0NTY3ODkw" + tail +
                   ".SflKxwRJSMeKKF2QT4fwpMeJf36POk6yJV_adQssw5c\n";
        default:
            return "-----BEGIN OPENSSH PRIVATE KEY-----\nb3BlbnNzaC1rZXktdjEAAAAABG5vbmUAAAAE" +
                   tail + "\n-----END OPENSSH PRIVATE KEY-----\n";
    }
}

std::string mixed_text(std::size_t bytes, bool with_secrets) {
    std::string text;
    text.reserve(bytes + (16 << 10));
    std::size_t next_secret = 10 << 10;
    std::size_t secrets = 0;
    while (text.size() < bytes) {
        text += PROSE;
        text += CODE_BLOCK;
        text += ENGLISH;
        text += LOG_LINES;
        if (with_secrets && text.size() >= next_secret) {
            text += secret_for(secrets++);
            next_secret += 10 << 10;
        }
    }
    return text;
}

constexpr std::size_t MIXED_BYTES = std::size_t{50} << 20;

// The throughput target: 50 MiB of mixed text with a secret every ~10 KiB.
void BM_RedactMixedText(benchmark::State& state) {
    const std::string text = mixed_text(MIXED_BYTES, state.range(0) != 0);
    std::size_t masked = 0;
    for (auto _ : state) {
        const std::string out = security::redact_secrets(text);
        masked = text.size() - out.size();
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
    state.counters["bytes_removed"] = static_cast<double>(masked);
}
BENCHMARK(BM_RedactMixedText)->ArgName("secrets")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

// The floor for the masking figures above: one plain copy of the same text
// into a fresh string, which masking also has to make.
void BM_CopyMixedText(benchmark::State& state) {
    const std::string text = mixed_text(MIXED_BYTES, true);
    for (auto _ : state) {
        std::string copy(text);
        benchmark::DoNotOptimize(copy.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_CopyMixedText)->Unit(benchmark::kMillisecond);

void BM_CountRedactionsMixedText(benchmark::State& state) {
    const std::string text = mixed_text(MIXED_BYTES, true);
    std::size_t count = 0;
    for (auto _ : state) benchmark::DoNotOptimize(count = security::count_redactions(text));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
    state.counters["redactions"] = static_cast<double>(count);
}
BENCHMARK(BM_CountRedactionsMixedText)->Unit(benchmark::kMillisecond);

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

// Texts made to hit the search shortcuts' worst cases: each must stay a
// linear pass, so 4 MiB should take about four times as long as 1 MiB.
std::string adversarial_text(std::int64_t kind, std::size_t bytes) {
    static const char* const UNITS[] = {
        "password: x\n",  // many candidates for a setting, the other separator only at the end
        "-an-t-",         // dashes everywhere, never "-ant-"
        "\n",             // no place to cut the text into pieces
        "Bearer sk-x :// ",
    };
    std::string text;
    while (text.size() < bytes) text += UNITS[kind];
    return text + "=";
}

void BM_RedactAdversarialText(benchmark::State& state) {
    const std::string text =
        adversarial_text(state.range(0), static_cast<std::size_t>(state.range(1)) << 20);
    for (auto _ : state) benchmark::DoNotOptimize(security::redact_secrets(text));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_RedactAdversarialText)
    ->ArgNames({"kind", "MiB"})
    ->ArgsProduct({{0, 1, 2, 3}, {1, 4}})
    ->Unit(benchmark::kMillisecond);

// A worst case for each rule, in rule order: text made of the rule's own
// beginnings, so that it is tried at as many places as possible, each
// attempt running on as far as the rule lets it. Every rule must stay linear:
// 16 MiB should take about sixteen times as long as 1 MiB.
std::string rule_worst_case(std::int64_t rule, std::size_t bytes) {
    static const char* const UNITS[] = {
        // private keys: openings, and a closing marker one dash short, with one
        // real closing marker at the very end
        "-----BEGIN RSA PRIVATE KEY-----\n-----END RSA PRIVATE KEY----\n",
        "-sk-",      // OpenAI keys: starts all through one run of key characters
        "-sk-ant-",  // Anthropic keys: the same, with the vendor's infix
        "ghp_aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\xC3\xA7 ",  // GitHub: runs ending in a letter
        "-AKIA"
        "AAAAAAAAAAAAAAAAA",  // AWS: a 17th character after every candidate
        "Bearer \x1c",        // bearer: the word again and again, never a token
        "-eyJ",               // JWT: every start runs to the end of the line
        "password:\x1f",      // settings: a name and separator without a value
        "mysql://'",          // URLs: a scheme with nothing after it
    };
    std::string text;
    text.reserve(bytes + 64);
    while (text.size() < bytes) text += UNITS[rule];
    if (rule == 0) text += "-----END PRIVATE KEY-----";
    return text;
}

void BM_RedactRuleWorstCase(benchmark::State& state) {
    const std::string text =
        rule_worst_case(state.range(0), static_cast<std::size_t>(state.range(1)) << 20);
    for (auto _ : state) benchmark::DoNotOptimize(security::redact_secrets(text));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
    state.SetLabel(security::RULES()[static_cast<std::size_t>(state.range(0))].label);
}
BENCHMARK(BM_RedactRuleWorstCase)
    ->ArgNames({"rule", "MiB"})
    ->ArgsProduct({{0, 1, 2, 3, 4, 5, 6, 7, 8}, {1, 4, 16}})
    ->Unit(benchmark::kMillisecond);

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
