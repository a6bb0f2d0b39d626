#pragma once

#include <QObject>
#include <QString>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

// Runs one background job at a time and brings its result, its error and its
// progress back to the UI thread.
//
// A worker runs on a detached thread and owns everything it touches: the
// callers hand it copies of records and shared pointers to services, never
// references into the window. What it reports travels through a channel it
// shares with the runner; the runner's end of the channel is cut when the
// window closes (abandon), after which everything the worker posts is
// dropped. The process therefore never waits for a worker it abandoned.
namespace qv::ui {

// Why a job failed: the error's text, and for stderr its type and text (C++
// exceptions carry no stack trace).
struct JobError {
    std::string message;
    std::string trace;
};

namespace detail {
struct JobChannel;
}

// What a worker keeps to report progress; safe from any thread and after
// the window is gone (reports are then dropped). Copyable.
class ProgressReporter {
  public:
    // Throttled: a report is dropped when the fraction is below 1, less than
    // 0.1 s passed since the last forwarded report and the fraction grew by
    // less than 0.01 since it. A report of 1.0 always passes.
    void operator()(double fraction, std::string_view label) const;
    // A status text for the status bar (scan and discovery), shown as soon
    // as the UI thread gets to it. Texts that arrive faster than that are
    // coalesced: only the newest pending one is shown, none is ever late.
    void post_status(std::string_view text) const;

  private:
    friend class JobRunner;
    explicit ProgressReporter(std::shared_ptr<detail::JobChannel> channel)
        : channel_(std::move(channel)) {}
    std::shared_ptr<detail::JobChannel> channel_;
};

void report_progress(const ProgressReporter& reporter, double fraction, std::string_view label);

class JobRunner final : public QObject {
  public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    // Made by the worker, run on the UI thread: hands the result to its
    // completion callback.
    using Completion = std::function<void()>;
    using Work = std::function<Completion()>;

    // Called on the UI thread, never after abandon(). The runner is idle
    // (busy() false) when done or failed is called.
    struct Handlers {
        std::function<void(const Completion&)> done;
        std::function<void(const JobError&)> failed;
        std::function<void(double fraction, const QString& label)> progress;
        std::function<void(const QString& text)> status;
    };

    JobRunner(Handlers handlers, QObject* parent);
    ~JobRunner() override;
    JobRunner(const JobRunner&) = delete;
    JobRunner& operator=(const JobRunner&) = delete;

    bool busy() const { return busy_; }
    // Starts `work` on a new detached thread. Only when not busy.
    void launch(Work work);
    ProgressReporter reporter() const { return ProgressReporter(channel_); }
    // Lets the next report through, whatever came before (job end).
    void reset_throttle();
    // Cuts the channel: nothing a worker posts reaches the window any more.
    void abandon();
    // The monotonic clock of the throttle (tests step it by hand).
    void set_clock(Clock clock);

    // Worker threads that have not finished yet, abandoned ones included.
    static int live_workers();

  private:
    friend class ProgressReporter;
    friend struct detail::JobChannel;
    void deliver_done(const Completion& completion);
    void deliver_failed(const JobError& error);
    void deliver_progress(double fraction, const QString& label);
    void deliver_pending_status();

    Handlers handlers_;
    std::shared_ptr<detail::JobChannel> channel_;
    bool busy_ = false;
    bool abandoned_ = false;
};

}  // namespace qv::ui
