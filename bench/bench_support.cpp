/*
 * Measures how much memory a piece of benchmark work uses, and writes synthetic JSON Lines
 * transcripts for benchmarks to read. peak_rss_mib reads this process's own peak.
 * peak_increase_mib forks, resets the child's high-water mark, runs the work there and sends the
 * increase back through a pipe. fresh_process_peak_mib instead re-executes this binary, filtered
 * to one benchmark, with an environment variable naming a report file; in that child,
 * peak_child_work runs the work, writes VmHWM to the file and exits. claude_transcript repeats a
 * fixed template, while write_claude_session draws its text from a seeded TextMaker and links each
 * line's parentUuid to the uuid of the line before it.
 */
#include "bench_support.h"

#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <string_view>

namespace qv::bench {

double peak_rss_mib() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    // On Linux, ru_maxrss is in KiB, so dividing by 1024 gives MiB.
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

namespace {

// Takes the second field of statm, the resident page count, and multiplies it by the page size;
// gives 0 when the file cannot be opened or parsed.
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
    // Starts at -1, so when no VmHWM line is found the result is negative, which callers treat as
    // unmeasured.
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
    // Writing 5 to clear_refs is the kernel request that resets VmHWM to the current resident
    // size.
    const bool ok = std::fputs("5", f) >= 0;
    // Both the write and the close must succeed, because fclose flushes the buffered "5" and a
    // failure may only show up there.
    return std::fclose(f) == 0 && ok;
}

}  // namespace

double peak_increase_mib(const std::function<void()>& work) {
    int fds[2];
    // The pipe carries exactly one double from the child back to the parent.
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
        // Without a reset, the mark would include the parent's earlier peak, so the result is -1.
        // For example, 50 MiB resident before the work and a mark of 130 MiB afterwards give 80.
        const double increase = reset ? high_water_mib() - before : -1;
        const ssize_t written = write(fds[1], &increase, sizeof increase);
        // _exit skips exit handlers and does not flush stdio buffers copied from the parent, which
        // would otherwise print their contents twice.
        _exit(written == sizeof increase ? 0 : 1);
    }
    close(fds[1]);
    double increase = -1;
    // A short read, for example when the child died before writing, yields -1.
    if (read(fds[0], &increase, sizeof increase) != sizeof increase) increase = -1;
    close(fds[0]);
    int status = 0;
    // Reaps the child so it does not linger; its exit status is not used, since the pipe already
    // holds the result.
    waitpid(child, &status, 0);
    return increase;
}

namespace {

constexpr const char* PEAK_FILE_VARIABLE = "QUENVARRO_BENCH_PEAK_FILE";

}  // namespace

// The report variable is only set by fresh_process_peak_mib in the child it starts.
bool in_peak_child() { return std::getenv(PEAK_FILE_VARIABLE) != nullptr; }

void peak_child_work(const std::function<void()>& work) {
    const char* report = std::getenv(PEAK_FILE_VARIABLE);
    if (report == nullptr) return;
    work();
    const double peak = high_water_mib();
    int code = 1;
    if (FILE* f = std::fopen(report, "w")) {
        // Exit code 1 on any open, write or close failure makes the parent discard the report and
        // return -1.
        code = std::fprintf(f, "%.3f\n", peak) > 0 ? 0 : 1;
        if (std::fclose(f) != 0) code = 1;
    }
    // _exit does not flush stdio, so all streams are flushed here first.
    std::fflush(nullptr);
    _exit(code);
}

double fresh_process_peak_mib(const std::string& name) {
    char exe[4096];
    // readlink does not add a terminator, so one byte is kept back for it.
    const ssize_t length = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (length <= 0) return -1;
    exe[length] = '\0';
    // mkstemp replaces the X's and creates the file; it is closed at once because the child
    // reopens it by name.
    char report[] = "/tmp/quenvarro-bench-peak-XXXXXX";
    const int fd = mkstemp(report);
    if (fd < 0) return -1;
    close(fd);
    // Anchored on the name followed by '/' or the end, so "BM_Foo" selects BM_Foo/1 but not
    // BM_FooBar.
    const std::string filter = "--benchmark_filter=^" + name + "(/|$)";
    const pid_t child = fork();
    if (child < 0) {
        unlink(report);
        return -1;
    }
    if (child == 0) {
        setenv(PEAK_FILE_VARIABLE, report, 1);
        // Discards the child's benchmark report so it does not mix into the parent's output.
        if (std::freopen("/dev/null", "w", stdout) == nullptr) _exit(126);
        execl(exe, exe, filter.c_str(), "--benchmark_repetitions=1",
              static_cast<char*>(nullptr));
        // Reached only when execl fails; any nonzero code makes the parent return -1.
        _exit(127);
    }
    int status = 0;
    waitpid(child, &status, 0);
    double peak = -1;
    // The report is trusted only after a clean exit with status 0.
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
        if (FILE* f = std::fopen(report, "r")) {
            if (std::fscanf(f, "%lf", &peak) != 1) peak = -1;
            std::fclose(f);
        }
    }
    unlink(report);
    return peak;
}


// Appends whole lines until the size reaches `bytes`, so the result overshoots by up to one line;
// the extra reserve covers that. Even lines are user lines and odd lines are assistant lines. The
// prose repeats 3 to 7 times (3 + i % 5), and every call yields the same text.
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

namespace {

// Text of the kind transcripts carry: prose with some Turkish and CJK,
// escaped line ends, quotes and terminal colour codes.
class TextMaker {
  public:
    // The same seed always yields the same sequence of words and hex digits.
    explicit TextMaker(std::uint64_t seed) : rng_(seed) {}

    // Adds a word and a space until `length` bytes are reached, so it may overshoot by one word.
    // Multibyte UTF-8 words count per byte. The words are already JSON-escaped, so the text can go
    // straight into a JSON string.
    std::string make(std::size_t length) {
        static const char* const WORDS[] = {"the",
                                            "build",
                                            "fails",
                                            "because",
                                            "değişken",
                                            "tanımlı",
                                            "değil",
                                            "函数",
                                            "返回",
                                            "\\\"quoted\\\"",
                                            "path/to/file.cpp:42",
                                            "\\u001b[31merror\\u001b[0m",
                                            "\\n",
                                            "\\t",
                                            "refactor",
                                            "the",
                                            "parser",
                                            "so",
                                            "that",
                                            "it",
                                            "streams",
                                            "İstanbul",
                                            "çağrı",
                                            "ok"};
        std::string out;
        std::uniform_int_distribution<std::size_t> pick(0, std::size(WORDS) - 1);
        while (out.size() < length) {
            out += WORDS[pick(rng_)];
            out += ' ';
        }
        return out;
    }
    // Both bounds are inclusive.
    std::size_t between(std::size_t low, std::size_t high) {
        return std::uniform_int_distribution<std::size_t>(low, high)(rng_);
    }
    std::string hex(std::size_t digits) {
        static const char HEX[] = "0123456789abcdef";
        std::string out;
        for (std::size_t i = 0; i < digits; ++i) out += HEX[between(0, 15)];
        return out;
    }

  private:
    std::mt19937_64 rng_;
};

}  // namespace

// Writes turns until at least `target` bytes are out. Each turn holds a user prompt, an assistant
// thinking block, 0 to max_tool_calls tool_use/tool_result pairs, and a final assistant text. All
// assistant lines in a turn share one msg_id and requestId.
void write_claude_session(const std::filesystem::path& path, std::size_t target,
                          const SessionShape& shape) {
    TextMaker text(shape.seed);
    // trunc replaces any earlier file at the path.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    const std::string session = text.hex(8) + "-8455-4414-9ccd-" + text.hex(12);
    std::size_t written = 0;
    std::size_t turn = 0;
    // The first line gets a JSON null parent; each later line gets the quoted uuid of the line
    // before it.
    std::string parent = "null";
    auto envelope = [&](const std::string& type, const std::string& message,
                        const std::string& extra) {
        // The fixed "4" and "a" give the id the shape of a version-4 UUID.
        const std::string uuid = text.hex(8) + "-" + text.hex(4) + "-4" + text.hex(3) + "-a" +
                                 text.hex(3) + "-" + text.hex(12);
        std::string line =
            R"({"parentUuid":)" + parent +
            R"(,"isSidechain":false,"userType":"external","cwd":"/home/dev/projects/quenvarro",)"
            R"("sessionId":")" +
            session + R"(","version":"1.0.98","gitBranch":"main","type":")" + type +
            R"(","message":)" + message + extra + R"(,"uuid":")" + uuid +
            R"(","timestamp":"2025-09-03T00:)" + std::to_string(10 + turn % 50) + ":" +
            std::to_string(10 + turn % 49) + ".123Z\"}\n";
        parent = "\"" + uuid + "\"";
        out << line;
        written += line.size();
    };
    const std::string usage =
        R"("stop_reason":null,"stop_sequence":null,"usage":{"input_tokens":4,"cache_creation_input_tokens":1843,)"
        R"("cache_read_input_tokens":13818,"output_tokens":318,"service_tier":"standard"}})";
    while (written < target) {
        ++turn;
        envelope("user",
                 R"({"role":"user","content":")" + text.make(text.between(40, 1200)) + "\"}", "");
        const std::string request = R"(,"requestId":"req_011C)" + text.hex(20) + "\"";
        const std::string msg_id = "msg_01" + text.hex(22);
        auto assistant = [&](const std::string& block) {
            envelope(
                "assistant",
                R"({"id":")" + msg_id +
                    R"(","type":"message","role":"assistant","model":"claude-sonnet-4-20250514",)"
                    R"("content":[)" +
                    block + "]," + usage,
                request);
        };
        assistant(R"({"type":"thinking","thinking":")" + text.make(text.between(100, 1500)) +
                  R"(","signature":")" + text.hex(64) + "\"}");
        // A max_tool_calls of 0 means no tool calls.
        const std::size_t tools = text.between(0, shape.max_tool_calls);
        for (std::size_t t = 0; t < tools; ++t) {
            const std::string tool_id = "toolu_01" + text.hex(22);
            assistant(
                R"({"type":"tool_use","id":")" + tool_id +
                R"(","name":"Bash","input":{"command":"grep -rn parser src/ | head -50","description":")" +
                text.make(40) + "\"}}");
            const std::string output =
                text.make(text.between(200, std::max<std::size_t>(200, shape.max_tool_output)));
            envelope("user",
                     R"({"role":"user","content":[{"tool_use_id":")" + tool_id +
                         R"(","type":"tool_result","content":")" + output +
                         R"(","is_error":false}]})",
                     R"(,"toolUseResult":{"stdout":")" + output +
                         R"(","stderr":"","interrupted":false,"isImage":false})");
        }
        assistant(R"({"type":"text","text":")" + text.make(text.between(200, 3000)) + "\"}");
    }
}

// Returns std::system's raw status, not a decoded exit code.
int run_command(const std::string& command) { return std::system(command.c_str()); }

}  // namespace qv::bench
