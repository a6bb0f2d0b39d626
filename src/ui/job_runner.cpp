#include "ui/job_runner.h"

#include <QMetaObject>
#include <atomic>
#include <cmath>
#include <exception>
#include <mutex>
#include <optional>
#include <thread>
#include <typeinfo>
#include <utility>

#if defined(__GNUC__)
#include <cxxabi.h>

#include <cstdlib>
#endif

namespace qv::ui {

namespace {

using namespace std::chrono_literals;

constexpr auto THROTTLE_INTERVAL = 100ms;
constexpr double THROTTLE_STEP = 0.01;

std::atomic<int> g_live_workers{0};

std::string current_exception_type() {
#if defined(__GNUC__)
    const std::type_info* type = abi::__cxa_current_exception_type();
    if (type == nullptr) return "unknown error";
    int status = 0;
    char* readable = abi::__cxa_demangle(type->name(), nullptr, nullptr, &status);
    std::string name = status == 0 && readable != nullptr ? readable : type->name();
    std::free(readable);  // NOLINT(cppcoreguidelines-no-malloc)
    return name;
#else
    return "error";
#endif
}

// Call inside a catch block only.
JobError describe_current_exception() {
    JobError error;
    const std::string type = current_exception_type();
    try {
        throw;
    } catch (const std::exception& e) {
        error.message = e.what();
    } catch (...) {
        error.message = type;
    }
    error.trace = type + ": " + error.message;
    return error;
}

QString qstr(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

namespace detail {

// Shared by the runner and its workers. Everything in it is guarded by the
// mutex; the runner clears `receiver` when it goes away.
struct JobChannel {
    std::mutex mutex;
    JobRunner* receiver = nullptr;
    JobRunner::Clock clock;
    std::chrono::steady_clock::time_point last_time{};
    double last_fraction = -1.0;

    // The newest status text not shown yet, and whether a call to show it
    // is queued already.
    std::optional<QString> pending_status;
    bool status_queued = false;

    // Queues `fn` for the UI thread. A queued call dies with its receiver, so
    // it never runs on a runner that was destroyed in the meantime.
    void post(std::function<void(JobRunner&)> fn) {
        std::lock_guard lock(mutex);
        post_locked(std::move(fn));
    }

    // Status texts are coalesced: while one call to show a status is queued,
    // a newer text replaces the pending one instead of queuing another call.
    // The UI thread thus sees at most one status call at a time, always with
    // the newest text, however fast the worker reports.
    void post_status(QString text) {
        std::lock_guard lock(mutex);
        pending_status = std::move(text);
        if (status_queued) return;
        status_queued = true;
        post_locked([](JobRunner& runner) { runner.deliver_pending_status(); });
    }

    std::optional<QString> take_status() {
        std::lock_guard lock(mutex);
        status_queued = false;
        return std::exchange(pending_status, std::nullopt);
    }

    bool admit(double fraction) {
        std::lock_guard lock(mutex);
        const auto now = clock ? clock() : std::chrono::steady_clock::now();
        const bool drop = fraction < 1.0 && now - last_time < THROTTLE_INTERVAL &&
                          fraction - last_fraction < THROTTLE_STEP;
        if (drop) return false;
        last_time = now;
        last_fraction = fraction;
        return true;
    }

    // With the mutex held.
    void post_locked(std::function<void(JobRunner&)> fn) {
        if (receiver == nullptr) return;
        JobRunner* target = receiver;
        QMetaObject::invokeMethod(
            target, [target, fn = std::move(fn)] { fn(*target); }, Qt::QueuedConnection);
    }

    void reset() {
        std::lock_guard lock(mutex);
        last_time = {};
        last_fraction = -1.0;
    }
};

}  // namespace detail

void ProgressReporter::operator()(double fraction, std::string_view label) const {
    if (std::isnan(fraction)) fraction = 0.0;
    if (!channel_->admit(fraction)) return;
    channel_->post([fraction, text = qstr(label)](JobRunner& runner) {
        runner.deliver_progress(fraction, text);
    });
}

void ProgressReporter::post_status(std::string_view text) const {
    channel_->post_status(qstr(text));
}

void report_progress(const ProgressReporter& reporter, double fraction, std::string_view label) {
    reporter(fraction, label);
}

JobRunner::JobRunner(Handlers handlers, QObject* parent)
    : QObject(parent),
      handlers_(std::move(handlers)),
      channel_(std::make_shared<detail::JobChannel>()) {
    channel_->receiver = this;
}

JobRunner::~JobRunner() { abandon(); }

void JobRunner::launch(Work work) {
    busy_ = true;
    g_live_workers.fetch_add(1);
    try {
        std::thread([channel = channel_, work = std::move(work)]() mutable {
            try {
                Completion completion = work();
                channel->post([completion = std::move(completion)](JobRunner& runner) {
                    runner.deliver_done(completion);
                });
            } catch (...) {
                channel->post([error = describe_current_exception()](JobRunner& runner) {
                    runner.deliver_failed(error);
                });
            }
            // Whatever the worker held goes away on its own thread, before it
            // counts as finished.
            work = nullptr;
            channel.reset();
            g_live_workers.fetch_sub(1);
        }).detach();
    } catch (...) {
        busy_ = false;
        g_live_workers.fetch_sub(1);
        throw;
    }
}

void JobRunner::reset_throttle() { channel_->reset(); }

void JobRunner::abandon() {
    abandoned_ = true;
    std::lock_guard lock(channel_->mutex);
    channel_->receiver = nullptr;
}

void JobRunner::set_clock(Clock clock) {
    std::lock_guard lock(channel_->mutex);
    channel_->clock = std::move(clock);
}

int JobRunner::live_workers() { return g_live_workers.load(); }

void JobRunner::deliver_done(const Completion& completion) {
    if (abandoned_) return;
    busy_ = false;
    if (handlers_.done) handlers_.done(completion);
}

void JobRunner::deliver_failed(const JobError& error) {
    if (abandoned_) return;
    busy_ = false;
    if (handlers_.failed) handlers_.failed(error);
}

void JobRunner::deliver_progress(double fraction, const QString& label) {
    if (!abandoned_ && handlers_.progress) handlers_.progress(fraction, label);
}

void JobRunner::deliver_pending_status() {
    std::optional<QString> text = channel_->take_status();
    if (text && !abandoned_ && handlers_.status) handlers_.status(*text);
}

}  // namespace qv::ui
