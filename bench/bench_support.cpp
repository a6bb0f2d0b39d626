#include "bench_support.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>

namespace qv::bench {

double peak_rss_mib() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

namespace {

double resident_mib() {
    long pages = 0;
    long resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(f);
    }
    return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) /
           (1024.0 * 1024.0);
}

// The high-water mark of resident memory, which a forked child inherits
// from its parent until it is reset through clear_refs.
double high_water_mib() {
    double kib = -1;
    if (FILE* f = std::fopen("/proc/self/status", "r")) {
        char line[256];
        while (std::fgets(line, sizeof line, f) != nullptr) {
            long value = 0;
            if (std::sscanf(line, "VmHWM: %ld kB", &value) == 1) kib = static_cast<double>(value);
        }
        std::fclose(f);
    }
    return kib / 1024.0;
}

bool reset_high_water() {
    FILE* f = std::fopen("/proc/self/clear_refs", "w");
    if (f == nullptr) return false;
    const bool ok = std::fputs("5", f) >= 0;
    return std::fclose(f) == 0 && ok;
}

}  // namespace

double peak_increase_mib(const std::function<void()>& work) {
    int fds[2];
    if (pipe(fds) != 0) return -1;
    const pid_t child = fork();
    if (child < 0) {
        close(fds[0]);
        close(fds[1]);
        return -1;
    }
    if (child == 0) {
        close(fds[0]);
        // The child's high-water mark starts at what it shares with the
        // parent; what the work adds shows on top of that.
        const bool reset = reset_high_water();
        const double before = resident_mib();
        work();
        const double increase = reset ? high_water_mib() - before : -1;
        const ssize_t written = write(fds[1], &increase, sizeof increase);
        _exit(written == sizeof increase ? 0 : 1);
    }
    close(fds[1]);
    double increase = -1;
    if (read(fds[0], &increase, sizeof increase) != sizeof increase) increase = -1;
    close(fds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    return increase;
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
