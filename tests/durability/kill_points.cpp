#include "durability/kill_points.h"

#include <signal.h>
#include <sys/ptrace.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <exception>
#include <limits>

namespace qv::test {

namespace {

constexpr int EXIT_WROTE = 0;
constexpr int EXIT_THREW = 3;
constexpr int EXIT_NO_TRACE = 4;
constexpr std::size_t NEVER = std::numeric_limits<std::size_t>::max();

// The child's side. It never returns: _exit skips the test framework's and
// the sanitizers' exit work, which belongs to the parent.
[[noreturn]] void child(const std::function<void()>& write, bool traced) {
    if (traced && ::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) ::_exit(EXIT_NO_TRACE);
    ::raise(SIGSTOP);
    try {
        write();
    } catch (...) {
        ::_exit(EXIT_THREW);
    }
    ::_exit(EXIT_WROTE);
}

KillPoints::Run finished(int status, std::size_t steps) {
    KillPoints::Run run;
    run.steps = steps;
    run.killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
    run.succeeded = WIFEXITED(status) && WEXITSTATUS(status) == EXIT_WROTE;
    return run;
}

void sleep_microseconds(std::size_t us) {
    timespec pause{static_cast<time_t>(us / 1000000), static_cast<long>(us % 1000000) * 1000};
    while (::nanosleep(&pause, &pause) != 0) {
    }
}

bool tracing_allowed() {
    const pid_t pid = ::fork();
    if (pid == 0) child([] {}, true);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (WIFEXITED(status)) return false;
    // Stopped under the tracer: let it go and finish.
    ::ptrace(PTRACE_CONT, pid, nullptr, nullptr);
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == EXIT_WROTE;
}

}  // namespace

KillPoints::KillPoints() : tracing_(tracing_allowed()) {}

std::string KillPoints::mode() const {
    return tracing_ ? "killed at system calls" : "killed after delays (tracing refused here)";
}

KillPoints::Run KillPoints::complete(const std::function<void()>& write) const {
    return run(write, NEVER);
}

KillPoints::Run KillPoints::kill_at(const std::function<void()>& write, std::size_t step) const {
    return run(write, step);
}

KillPoints::Run KillPoints::run(const std::function<void()>& write, std::size_t kill_step) const {
    const pid_t pid = ::fork();
    if (pid == 0) child(write, tracing_);
    int status = 0;
    ::waitpid(pid, &status, WUNTRACED);

    if (!tracing_) {
        // Steps are microseconds after the start.
        const auto start = std::chrono::steady_clock::now();
        ::kill(pid, SIGCONT);
        if (kill_step != NEVER) {
            sleep_microseconds(kill_step);
            ::kill(pid, SIGKILL);
        }
        ::waitpid(pid, &status, 0);
        const auto took = std::chrono::duration_cast<std::chrono::microseconds>(
            std::chrono::steady_clock::now() - start);
        return finished(status, static_cast<std::size_t>(took.count()));
    }

    ::ptrace(PTRACE_SETOPTIONS, pid, nullptr, PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL);
    std::size_t steps = 0;
    int pass_signal = 0;
    for (;;) {
        ::ptrace(PTRACE_SYSCALL, pid, nullptr,
                 reinterpret_cast<void*>(static_cast<std::intptr_t>(pass_signal)));
        pass_signal = 0;
        if (::waitpid(pid, &status, 0) != pid) std::abort();
        if (WIFEXITED(status) || WIFSIGNALED(status)) return finished(status, steps);
        if (!WIFSTOPPED(status)) continue;
        const int signal = WSTOPSIG(status);
        if (signal == (SIGTRAP | 0x80)) {
            if (++steps >= kill_step) {
                ::kill(pid, SIGKILL);
                ::waitpid(pid, &status, 0);
                return finished(status, steps);
            }
        } else if (signal != SIGSTOP) {
            pass_signal = signal;
        }
    }
}

std::vector<std::size_t> KillPoints::choose(std::size_t total, std::size_t spread,
                                            std::size_t tail) {
    std::vector<std::size_t> steps;
    if (total <= spread + tail) {
        for (std::size_t s = 1; s <= total; ++s) steps.push_back(s);
        return steps;
    }
    const std::size_t tail_start = total - tail + 1;
    for (std::size_t i = 0; i < spread; ++i) steps.push_back(1 + i * (tail_start - 1) / spread);
    for (std::size_t s = tail_start; s <= total; ++s) steps.push_back(s);
    return steps;
}

}  // namespace qv::test
