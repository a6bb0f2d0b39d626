/*
 * Tests running work off the window's UI thread. It covers one job at a time, status and progress
 * reports from the worker, error handling, throttling of progress, coalescing of status texts, and
 * dropping jobs when the window closes. start_job takes a status text, a worker and a completion
 * that receives the worker's result through the event loop, and returns false while another job
 * runs. Workers report through progress_reporter, either as a fraction with a label or through
 * post_status. Gates from make_gate hold a worker at a chosen point so the busy state can be
 * observed. The last test drives a JobRunner directly with its own handlers.
 */
#include "ui/job_runner.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>

#include "ui/status_progress_bar.h"
#include "ui/ui_support.h"

namespace qv::test {
namespace {

using Mode = ui::StatusProgressBar::Mode;
using namespace std::chrono_literals;

// The bar and the button as they are between jobs.
void expect_idle(const ui::QuenvarroApp& window) {
    EXPECT_FALSE(window.busy());
    EXPECT_TRUE(window.header_scan_button()->isEnabled());
    // Between jobs the bar is back in indeterminate mode, stopped, with fraction and value both
    // zero.
    EXPECT_EQ(window.progress()->mode(), Mode::indeterminate);
    EXPECT_FALSE(window.progress()->running());
    EXPECT_EQ(window.progress()->fraction(), 0.0);
    EXPECT_EQ(window.progress()->value(), 0);
}

TEST_P(WindowTest, SecondJobIsRefusedWhileTheFirstRuns) {
    auto window = make_window();
    auto gate = make_gate();
    int first_done = 0;
    int second_ran = 0;
    std::string first_result;
    // The worker blocks on the gate, so the first job stays running through the checks that
    // follow.
    ASSERT_TRUE(window->start_job(
        QStringLiteral("Birinci iş…"),
        [gate] {
            gate->wait();
            return std::string("sonuç");
        },
        [&](std::string result) {
            ++first_done;
            first_result = result;
        }));
    // While a job runs, the window is busy, the status shows the job's text, the header scan
    // button is disabled and the bar is running.
    EXPECT_TRUE(window->busy());
    EXPECT_EQ(window->status_label()->text(), QStringLiteral("Birinci iş…"));
    EXPECT_FALSE(window->header_scan_button()->isEnabled());
    EXPECT_TRUE(window->progress()->running());

    // A refused start returns false, never runs its worker, and puts the refusal text in the
    // status label.
    EXPECT_FALSE(window->start_job(
        QStringLiteral("İkinci iş…"), [&second_ran] { ++second_ran; }, [] {}));
    EXPECT_EQ(window->status_label()->text(), QStringLiteral("Başka bir işlem devam ediyor."));
    EXPECT_TRUE(window->busy());

    // Opening the gate lets the worker return, and its string reaches the completion exactly once.
    gate->open();
    ASSERT_TRUE(wait_for([&] { return first_done == 1; }));
    EXPECT_EQ(first_result, "sonuç");
    EXPECT_EQ(second_ran, 0);
    expect_idle(*window);
    // A job that succeeds shows no dialog.
    EXPECT_TRUE(dialogs->shown.empty());

    // Idle again: the next job is accepted.
    bool third_done = false;
    EXPECT_TRUE(window->start_job(
        QStringLiteral("Üçüncü"), [] {}, [&] { third_done = true; }));
    EXPECT_TRUE(wait_for([&] { return third_done; }));
}

TEST_P(WindowTest, RefusalStaysReadableWhileTheRunningJobReports) {
    auto window = make_window();
    auto reported = make_gate();
    auto finish = make_gate();
    bool done = false;
    ASSERT_TRUE(window->start_job(
        QStringLiteral("Araçlar taranıyor…"),
        [report = window->progress_reporter(), reported, finish] {
            reported->wait();
            report.post_status("Araç taranıyor 2/2: Zed");
            finish->wait();
        },
        [&] {
            done = true;
            window->set_status(QStringLiteral("Tarama tamamlandı."));
        }));
    // Times how long the refusal text stays on screen.
    QElapsedTimer since_refusal;
    since_refusal.start();
    EXPECT_FALSE(window->start_job(
        QStringLiteral("İkinci"), [] {}, [] {}));
    EXPECT_EQ(window->status_label()->text(), QStringLiteral("Başka bir işlem devam ediyor."));

    // The running job's next text arrives at once, and waits.
    reported->open();
    // The job's posted text arrives at once but is kept in held_status while the refusal stays
    // visible.
    ASSERT_TRUE(wait_for([&] { return window->held_status().has_value(); }));
    EXPECT_EQ(window->status_label()->text(), QStringLiteral("Başka bir işlem devam ediyor."));
    ASSERT_TRUE(wait_for([&] {
        return window->status_label()->text() == QStringLiteral("Araç taranıyor 2/2: Zed");
    }));
    // The held text replaces the refusal no sooner than REFUSAL_HOLD_MS after it; the 5 ms slack
    // allows for timer granularity.
    EXPECT_GE(since_refusal.elapsed(), ui::QuenvarroApp::REFUSAL_HOLD_MS - 5);

    // An outcome is not held back: it replaces a fresh refusal at once.
    EXPECT_FALSE(window->start_job(
        QStringLiteral("Üçüncü"), [] {}, [] {}));
    // The completion's set_status replaces the fresh refusal without waiting, and nothing is left
    // held afterwards.
    finish->open();
    ASSERT_TRUE(wait_for([&] { return done; }));
    EXPECT_EQ(window->status_label()->text(), QStringLiteral("Tarama tamamlandı."));
    EXPECT_FALSE(window->held_status().has_value());
}

TEST_P(WindowTest, FailingWorkerReportsOnceAndLeavesTheWindowIdle) {
    auto window = make_window();
    bool done_called = false;
    ASSERT_TRUE(window->start_job(
        QStringLiteral("Deneniyor…"),
        [reporter = window->progress_reporter()]() -> int {
            // A progress report goes out before the throw; the failure still ends the job cleanly.
            reporter(0.5, "Yarı yolda");
            throw std::runtime_error("Çıktı klasörü oluşturulamadı: /yok");
        },
        [&](int) { done_called = true; }));
    // The exception ends the job, and the window becomes idle again.
    ASSERT_TRUE(wait_for([&] { return !window->busy(); }));

    // The completion is skipped; instead the status gets the error prefix plus the exception's
    // message, and one error dialog shows the same message.
    EXPECT_FALSE(done_called);
    EXPECT_EQ(window->status_label()->text(),
              QStringLiteral("Hata: Çıktı klasörü oluşturulamadı: /yok"));
    ASSERT_EQ(dialogs->shown.size(), 1u);
    EXPECT_EQ(dialogs->shown[0].kind, QStringLiteral("error"));
    EXPECT_EQ(dialogs->shown[0].title, QStringLiteral("Quenvarro Studio"));
    EXPECT_EQ(dialogs->shown[0].text,
              QStringLiteral("İşlem tamamlanamadı:\n\nÇıktı klasörü oluşturulamadı: /yok"));
    expect_idle(*window);
}

TEST_P(WindowTest, CompletionThatThrowsOpensNoDialog) {
    auto window = make_window();
    bool reached = false;
    ASSERT_TRUE(window->start_job(
        QStringLiteral("İş"), [] { return 1; },
        [&](int) {
            reached = true;
            // An exception thrown by the completion opens no dialog, and the window still returns
            // to idle.
            throw std::logic_error("bug in a page");
        }));
    ASSERT_TRUE(wait_for([&] { return reached; }));
    EXPECT_TRUE(dialogs->shown.empty());
    expect_idle(*window);
}

TEST_P(WindowTest, ProgressThrottleDropsSmallQuickStepsOnly) {
    auto window = make_window();
    // A shared fake clock starting one hour past the clock's epoch. set_clock makes the runner
    // read it, so time moves only when the test adds to *now.
    auto now = std::make_shared<std::chrono::steady_clock::time_point>(
        std::chrono::steady_clock::time_point{} + 1h);
    window->jobs().set_clock([now] { return *now; });
    const ui::ProgressReporter report = window->progress_reporter();
    QLabel* status = window->status_label();
    // Polls until the status label equals the UTF-8 expected text.
    const auto shown = [&](const char* expected) {
        return wait_for([&] { return status->text() == QString::fromUtf8(expected); });
    };

    // A burst 0.001 apart within 0.1 s: only the first passes.
    report(0.100, "adım");
    // The status shows the label plus the whole percent, so 0.100 gives "(%10)".
    ASSERT_TRUE(shown("adım (%10)"));
    // Five reports 10 ms apart, each 0.001 higher: 50 ms in all and a total change of 0.005, too
    // small and too quick, so all five are dropped.
    for (int i = 1; i <= 5; ++i) {
        *now += 10ms;
        report(0.100 + 0.001 * i, "düşmeli");
    }
    QCoreApplication::processEvents();
    EXPECT_EQ(status->text(), QStringLiteral("adım (%10)"));
    // 0.1 s after the last forwarded report a small step passes again.
    *now += 60ms;
    // The clock now stands 110 ms after the forwarded 0.100 report, past 0.1 s, so 0.106 passes
    // although it is only 0.006 higher.
    report(0.106, "zaman");
    ASSERT_TRUE(shown("zaman (%10)"));
    // A step of 0.01 passes at once.
    report(0.116, "adım büyük");
    ASSERT_TRUE(shown("adım büyük (%11)"));
    // 1.0 always passes.
    report(1.0, "bitti");
    // Even with no time passing and any step size, the full fraction is forwarded.
    ASSERT_TRUE(shown("bitti (%100)"));
}

TEST_P(WindowTest, NextJobsFirstReportAlwaysPasses) {
    auto window = make_window();
    auto now = std::make_shared<std::chrono::steady_clock::time_point>(
        std::chrono::steady_clock::time_point{} + 1h);
    window->jobs().set_clock([now] { return *now; });
    int finished = 0;
    // Each call starts a job whose worker sends a single report and then completes.
    const auto run_reporting = [&](double fraction, const char* label) {
        ASSERT_TRUE(window->start_job(
            QStringLiteral("İş"),
            [report = window->progress_reporter(), fraction, label] { report(fraction, label); },
            [&] { ++finished; }));
    };
    run_reporting(0.5, "birinci");
    ASSERT_TRUE(wait_for([&] { return finished == 1; }));
    // The first job's only report is shown with its percent.
    EXPECT_EQ(window->status_label()->text(), QStringLiteral("birinci (%50)"));
    // Same instant and a smaller fraction: within a job it would be dropped;
    // as the first report of the next job it passes.
    run_reporting(0.2, "ikinci");
    ASSERT_TRUE(wait_for([&] { return finished == 2; }));
    EXPECT_EQ(window->status_label()->text(), QStringLiteral("ikinci (%20)"));
}

TEST_P(WindowTest, ProgressStatusCutsThePercentAndClampsTheFraction) {
    auto window = make_window();
    struct Case {
        double fraction;
        const char* status;
        int bar;
    };
    // The percent in the text is cut down and the bar value is rounded. 0.999 gives 99 in the text
    // but 100 on the bar. 1.7 is clamped to 1 and gives 100 in both. 0.29 * 100 is
    // 28.999999999999996 in double, so the text shows 28 while the bar rounds to 29. -0.5 is
    // clamped to 0.
    for (const Case& c : {Case{0.999, "Yazılıyor (%99)", 100}, Case{1.7, "Yazılıyor (%100)", 100},
                          Case{0.29, "Yazılıyor (%28)", 29}, Case{-0.5, "Yazılıyor (%0)", 0}}) {
        window->apply_progress(c.fraction, QStringLiteral("Yazılıyor"));
        EXPECT_EQ(window->status_label()->text(), QString::fromUtf8(c.status)) << c.fraction;
        EXPECT_EQ(window->progress()->value(), c.bar) << c.fraction;
        // Any applied progress puts the bar in determinate mode.
        EXPECT_EQ(window->progress()->mode(), Mode::determinate);
    }
}

TEST_P(WindowTest, BarMovesOnlyForVisibleSteps) {
    auto window = make_window();
    window->apply_progress(0.500, QStringLiteral("a"));
    EXPECT_DOUBLE_EQ(window->progress()->fraction(), 0.5);
    // A change of 0.005 from the shown 0.5 leaves the bar's fraction as it was.
    window->apply_progress(0.505, QStringLiteral("b"));
    EXPECT_DOUBLE_EQ(window->progress()->fraction(), 0.5);
    window->apply_progress(0.515, QStringLiteral("c"));
    // A change of 0.015 moves the bar, and the status shows 51.5 percent cut to 51.
    EXPECT_DOUBLE_EQ(window->progress()->fraction(), 0.515);
    EXPECT_EQ(window->status_label()->text(), QStringLiteral("c (%51)"));
}

TEST_P(WindowTest, ClosingWhileAJobRunsAbandonsItWithoutWaiting) {
    auto window = make_window();
    auto gate = make_gate();
    auto worker_finished = std::make_shared<std::atomic<bool>>(false);
    bool done_called = false;
    ASSERT_TRUE(window->start_job(
        QStringLiteral("Uzun iş…"),
        [gate, worker_finished, report = window->progress_reporter()] {
            gate->wait();
            report(0.5, "geç kalan rapor");
            report.post_status("geç kalan durum");
            worker_finished->store(true);
            return std::string(1000, 'x');
        },
        [&](const std::string&) { done_called = true; }));
    window->show();
    // close returns true at once while the worker is still blocked, and settings.json is written
    // on close.
    EXPECT_TRUE(window->close());
    EXPECT_TRUE(std::filesystem::exists(home / ".quenvarro-studio" / "settings.json"));
    // The window is destroyed before the worker can finish.
    window.reset();

    gate->open();
    // live_workers reaching zero shows the abandoned worker ran on to its end after the window was
    // gone.
    ASSERT_TRUE(wait_for([&] { return ui::JobRunner::live_workers() == 0; }));
    EXPECT_TRUE(worker_finished->load());
    // Drains anything the late worker queued; neither the completion nor a dialog may be reached.
    QCoreApplication::processEvents();
    EXPECT_FALSE(done_called);
    EXPECT_TRUE(dialogs->shown.empty());
}

TEST_P(WindowTest, ResultsPostedBeforeCloseAreDroppedToo) {
    auto window = make_window();
    bool done_called = false;
    ASSERT_TRUE(window->start_job(
        QStringLiteral("Kısa"), [] { return 7; }, [&](int) { done_called = true; }));
    // Wait for the worker without running the event loop, so its result stays
    // queued; the window closes first.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Spins with yield under a 10 s deadline instead of wait_for, which would run the event loop
    // and deliver the result.
    while (ui::JobRunner::live_workers() != 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::yield();
    }
    ASSERT_EQ(ui::JobRunner::live_workers(), 0);
    // The window closes while the result is still queued, and the following processEvents must
    // drop it.
    window->close();
    QCoreApplication::processEvents();
    EXPECT_FALSE(done_called);
}

TEST_P(WindowTest, StatusTextsFasterThanTheWindowAreCoalescedToTheNewest) {
    int status_calls = 0;
    QStringList seen;
    // Handlers in the order completion, error, progress and status; the completion handler simply
    // runs the Completion the worker returned, and only status texts are recorded. No window is
    // passed.
    ui::JobRunner runner(ui::JobRunner::Handlers{
                             [](const ui::JobRunner::Completion& completion) { completion(); },
                             [](const ui::JobError&) {},
                             [](double, const QString&) {},
                             [&](const QString& text) {
                                 ++status_calls;
                                 seen << text;
                             },
                         },
                         nullptr);
    // The UI thread processes nothing while the worker posts its burst.
    auto posted = make_gate();
    bool done = false;
    runner.launch([report = runner.reporter(), posted, &done] {
        // 500 texts are posted while the UI thread is blocked on the gate below, so none can be
        // shown yet.
        for (int i = 1; i <= 500; ++i) report.post_status("Araç taranıyor " + std::to_string(i));
        posted->open();
        return ui::JobRunner::Completion([&done] { done = true; });
    });
    // Blocks the UI thread until the whole burst has been posted.
    posted->wait();
    ASSERT_TRUE(wait_for([&] { return done; }));
    // The status handler ran once, with the newest text: pending texts replace one another instead
    // of queueing.
    EXPECT_EQ(status_calls, 1);
    EXPECT_EQ(seen, QStringList{QStringLiteral("Araç taranıyor 500")});

    // Once shown, the next text is queued again at once.
    done = false;
    // After a text has been shown, the next post is queued afresh and gives a second call.
    runner.launch([report = runner.reporter(), &done] {
        report.post_status("ikinci");
        return ui::JobRunner::Completion([&done] { done = true; });
    });
    ASSERT_TRUE(wait_for([&] { return done; }));
    EXPECT_EQ(seen.last(), QStringLiteral("ikinci"));
    EXPECT_EQ(status_calls, 2);
}

}  // namespace
}  // namespace qv::test
