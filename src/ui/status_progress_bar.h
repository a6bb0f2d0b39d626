#pragma once

#include <QProgressBar>

// The status bar's progress bar: a plain native bar (cheap to redraw, its
// busy animation runs on Qt's own timer while a worker is busy) with the
// modes of the job display. At rest (indeterminate and stopped, between
// jobs) it draws only its trough and runs no animation: Fusion animates
// every bar short of its maximum, which would repaint an idle window about
// fifty times a second.
namespace qv::ui {

class StatusProgressBar final : public QProgressBar {
  public:
    enum class Mode { determinate, indeterminate };

    explicit StatusProgressBar(QWidget* parent, Mode mode = Mode::determinate);

    // Shows a fraction, clamped to 0..1, as 0..100.
    void set(double fraction);
    double fraction() const { return fraction_; }

    // The busy animation runs only in indeterminate mode between start and stop.
    void start();
    void stop();
    void set_mode(Mode mode);
    Mode mode() const { return mode_; }
    bool running() const { return running_; }

    // Between jobs: nothing to show but the trough.
    bool at_rest() const { return mode_ == Mode::indeterminate && !running_; }

  protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

  private:
    void show_state();
    void stop_style_animations();

    Mode mode_;
    bool running_ = false;
    double fraction_ = 0.0;
};

}  // namespace qv::ui
