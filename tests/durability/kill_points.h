#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace qv::test {

// Runs a write in a child process and kills it with SIGKILL at a chosen
// moment, as a power cut or a killed program would stop it.
//
// Where the system lets a parent trace its child, the moments are the
// child's system calls: the child stops before the write, and the parent
// counts every entry to and return from a system call of the child's main
// thread and kills it at the n-th. That reaches every step of the write
// (each open, write, flush, rename) without a hook in the program. Where
// tracing is refused, the child is killed after a delay instead.
class KillPoints {
  public:
    // How a run ended.
    struct Run {
        bool killed = false;
        // For a run that was not killed: whether the write returned without
        // throwing.
        bool succeeded = false;
        // System-call stops (or microseconds when tracing is refused) the
        // child went through before it ended or was killed.
        std::size_t steps = 0;
    };

    KillPoints();

    bool tracing() const noexcept { return tracing_; }
    std::string mode() const;

    // Runs `write` to its end in a child and returns how many steps it took.
    Run complete(const std::function<void()>& write) const;
    // Runs `write` in a child killed at `step` (or earlier when it ends
    // before, then not killed).
    Run kill_at(const std::function<void()>& write, std::size_t step) const;

    // The steps to kill at for a write of `total` steps: every one when few,
    // else `spread` evenly spaced plus every one of the last `tail` (where the
    // flush and the rename are).
    static std::vector<std::size_t> choose(std::size_t total, std::size_t spread = 24,
                                           std::size_t tail = 24);

  private:
    Run run(const std::function<void()>& write, std::size_t kill_step) const;
    bool tracing_ = false;
};

}  // namespace qv::test
