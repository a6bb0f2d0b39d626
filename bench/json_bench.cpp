// Parsing JSON Lines into our value type, against simdjson's own DOM parse of
// the same bytes in the same run.
#include <benchmark/benchmark.h>
#include <simdjson.h>

#include <string>
#include <string_view>
#include <vector>

#include "bench_support.h"
#include "core/json/parse.h"
#include "core/json/write.h"

namespace {

constexpr std::size_t FILE_BYTES = 100u << 20;

const std::string& transcript() {
    static const std::string text = qv::bench::claude_transcript(FILE_BYTES);
    return text;
}

std::vector<std::string_view> lines_of(const std::string& text) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        lines.emplace_back(text.data() + start, end - start);
        start = end + 1;
    }
    return lines;
}

void BM_SimdjsonDomJsonLines(benchmark::State& state) {
    const auto lines = lines_of(transcript());
    simdjson::dom::parser parser;
    const char* end = transcript().data() + transcript().size();
    for (auto _ : state) {
        std::size_t elements = 0;
        for (std::string_view line : lines) {
            // Both sides parse each line where it lies in the file buffer.
            simdjson::dom::element root;
            const auto readable = static_cast<std::size_t>(end - line.data());
            const auto code = readable >= line.size() + simdjson::SIMDJSON_PADDING
                                  ? parser.parse(line.data(), line.size(), false).get(root)
                                  : parser.parse(line.data(), line.size(), true).get(root);
            if (code == simdjson::SUCCESS) ++elements;
        }
        benchmark::DoNotOptimize(elements);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * transcript().size()));
}
BENCHMARK(BM_SimdjsonDomJsonLines)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_ParseJsonLinesIntoValues(benchmark::State& state) {
    const auto lines = lines_of(transcript());
    qv::json::Parser parser;
    const char* end = transcript().data() + transcript().size();
    for (auto _ : state) {
        std::size_t members = 0;
        for (std::string_view line : lines) {
            auto value = parser.parse(line, static_cast<std::size_t>(end - line.data()));
            if (value.ok()) members += value.value().as_object().size();
        }
        benchmark::DoNotOptimize(members);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * transcript().size()));
}
BENCHMARK(BM_ParseJsonLinesIntoValues)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_ParseOneLargeDocument(benchmark::State& state) {
    // 50 MiB as one array: no quadratic behaviour on large inputs.
    const std::string lines = qv::bench::claude_transcript(50u << 20);
    std::string doc = "[";
    for (std::string_view line : lines_of(lines)) {
        if (doc.size() > 1) doc += ',';
        doc += line;
    }
    doc += ']';
    for (auto _ : state) {
        auto value = qv::json::parse(doc, qv::json::ParseMode::strict);
        benchmark::DoNotOptimize(value.ok());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * doc.size()));
}
BENCHMARK(BM_ParseOneLargeDocument)->Unit(benchmark::kMillisecond);

}  // namespace

namespace {

// Floors for the figures above: simdjson's DOM with every string copied into
// a std::string, as any owning value type must do at least.
std::size_t copy_strings(simdjson::dom::element e) {
    switch (e.type()) {
        case simdjson::dom::element_type::STRING: {
            std::string s(e.get_string().value_unsafe());
            benchmark::DoNotOptimize(s.data());
            return s.size();
        }
        case simdjson::dom::element_type::ARRAY: {
            std::size_t n = 0;
            const simdjson::dom::array items = e.get_array().value_unsafe();
            for (auto item : items) n += copy_strings(item);
            return n;
        }
        case simdjson::dom::element_type::OBJECT: {
            std::size_t n = 0;
            const simdjson::dom::object members = e.get_object().value_unsafe();
            for (auto member : members) n += copy_strings(member.value);
            return n;
        }
        default:
            return 0;
    }
}

void BM_SimdjsonDomPlusStringCopies(benchmark::State& state) {
    const auto lines = lines_of(transcript());
    simdjson::dom::parser parser;
    const char* end = transcript().data() + transcript().size();
    for (auto _ : state) {
        std::size_t bytes = 0;
        for (std::string_view line : lines) {
            simdjson::dom::element root;
            const auto readable = static_cast<std::size_t>(end - line.data());
            if (parser
                    .parse(line.data(), line.size(),
                           readable < line.size() + simdjson::SIMDJSON_PADDING)
                    .get(root) == simdjson::SUCCESS) {
                bytes += copy_strings(root);
            }
        }
        benchmark::DoNotOptimize(bytes);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * transcript().size()));
}
BENCHMARK(BM_SimdjsonDomPlusStringCopies)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

namespace {

std::size_t walk_on_demand(simdjson::ondemand::value v) {
    switch (v.type().value_unsafe()) {
        case simdjson::ondemand::json_type::array: {
            std::size_t n = 0;
            for (auto item : v.get_array()) n += walk_on_demand(item.value_unsafe());
            return n;
        }
        case simdjson::ondemand::json_type::object: {
            std::size_t n = 0;
            for (auto field : v.get_object()) {
                n += field.unescaped_key().value_unsafe().size();
                n += walk_on_demand(field.value().value_unsafe());
            }
            return n;
        }
        case simdjson::ondemand::json_type::string: {
            std::string s(v.get_string().value_unsafe());
            benchmark::DoNotOptimize(s.data());
            return s.size();
        }
        case simdjson::ondemand::json_type::number:
            return static_cast<std::size_t>(v.get_double().value_unsafe());
        default:
            v.raw_json_token();
            return 1;
    }
}

void BM_SimdjsonOnDemandPlusStringCopies(benchmark::State& state) {
    const auto lines = lines_of(transcript());
    simdjson::ondemand::parser parser;
    const char* end = transcript().data() + transcript().size();
    std::string tail;
    for (auto _ : state) {
        std::size_t bytes = 0;
        for (std::string_view line : lines) {
            const auto readable = static_cast<std::size_t>(end - line.data());
            if (readable < line.size() + simdjson::SIMDJSON_PADDING) continue;
            simdjson::ondemand::document doc;
            if (parser.iterate(line.data(), line.size(), readable).get(doc) != simdjson::SUCCESS)
                continue;
            simdjson::ondemand::value root;
            if (doc.get_value().get(root) == simdjson::SUCCESS) bytes += walk_on_demand(root);
        }
        benchmark::DoNotOptimize(bytes);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * transcript().size()));
}
BENCHMARK(BM_SimdjsonOnDemandPlusStringCopies)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace
