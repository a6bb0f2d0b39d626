#include "ui/status_progress_bar.h"

#include <algorithm>
#include <cmath>

namespace qv::ui {

StatusProgressBar::StatusProgressBar(QWidget* parent, Mode mode)
    : QProgressBar(parent), mode_(mode) {
    setTextVisible(false);
    show_state();
}

void StatusProgressBar::set(double fraction) {
    fraction_ = std::isnan(fraction) ? 0.0 : std::clamp(fraction, 0.0, 1.0);
    show_state();
}

void StatusProgressBar::start() {
    running_ = true;
    show_state();
}

void StatusProgressBar::stop() {
    running_ = false;
    show_state();
}

void StatusProgressBar::set_mode(Mode mode) {
    mode_ = mode;
    show_state();
}

void StatusProgressBar::show_state() {
    if (mode_ == Mode::indeterminate && running_) {
        // A range of 0..0 is Qt's busy indicator.
        setRange(0, 0);
        return;
    }
    setRange(0, 100);
    setValue(static_cast<int>(std::lround(fraction_ * 100.0)));
}

}  // namespace qv::ui
