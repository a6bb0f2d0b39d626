#include "bench_support.h"

#include <sys/resource.h>

#include <string>

namespace qv::bench {

double peak_rss_mib() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

std::string claude_transcript(std::size_t bytes) {
    std::string out;
    out.reserve(bytes + 4096);
    const std::string prose =
        "Let's refactor the parser so that it streams lines instead of loading the whole file; "
        "this keeps memory flat and makes progress reporting possible. ";
    for (std::size_t i = 0; out.size() < bytes; ++i) {
        const std::string n = std::to_string(i);
        const bool user = i % 2 == 0;
        out +=
            R"({"parentUuid":"p-)" + n +
            R"(","isSidechain":false,"userType":"external","cwd":"/home/dev/project",)"
            R"("sessionId":"0f6c3d4e-1b2a-4c5d-8e9f-001122334455","version":"2.1.3","gitBranch":"main",)";
        out +=
            user
                ? R"("type":"user","message":{"role":"user","content":")"
                : R"("type":"assistant","message":{"id":"msg_)" + n +
                      R"(","type":"message","role":"assistant","model":"claude-sonnet-4-5","content":[{"type":"text","text":")";
        for (int k = 0; k < 3 + static_cast<int>(i % 5); ++k) out += prose;
        out +=
            user
                ? R"("})"
                : R"("}],"stop_reason":"end_turn","usage":{"input_tokens":1200,"output_tokens":340}})";
        out += R"(,"uuid":"u-)" + n + R"(","timestamp":"2025-11-02T16:21:59.)" +
               std::to_string(100 + i % 900) + "Z\"}\n";
    }
    return out;
}

}  // namespace qv::bench
