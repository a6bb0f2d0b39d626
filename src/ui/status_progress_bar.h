#pragma once

#include <QProgressBar>

// The status bar's progress bar: a plain native bar (cheap to redraw, its
// busy animation runs on Qt's own timer while a worker is busy) with the
// modes of the job display.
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

  private:
    void show_state();

    Mode mode_;
    bool running_ = false;
    double fraction_ = 0.0;
};

}  // namespace qv::ui
