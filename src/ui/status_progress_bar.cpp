#include "ui/status_progress_bar.h"

#include <QAbstractAnimation>
#include <QEvent>
#include <QStyleOptionProgressBar>
#include <QStylePainter>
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
    if (at_rest()) stop_style_animations();
}

void StatusProgressBar::set_mode(Mode mode) {
    mode_ = mode;
    show_state();
    if (at_rest()) stop_style_animations();
}

bool StatusProgressBar::event(QEvent* event) {
    // A style's animation asks for a repaint through this event; at rest
    // there is nothing to animate.
    if (event->type() == QEvent::StyleAnimationUpdate && at_rest()) {
        stop_style_animations();
        return true;
    }
    return QProgressBar::event(event);
}

void StatusProgressBar::paintEvent(QPaintEvent* event) {
    if (!at_rest()) {
        QProgressBar::paintEvent(event);
        return;
    }
    // The contents are what starts a style's animation; the trough alone
    // looks the same at 0.
    QStylePainter painter(this);
    QStyleOptionProgressBar option;
    initStyleOption(&option);
    painter.drawControl(QStyle::CE_ProgressBarGroove, option);
}

// Qt's style animations are children of the widget they animate and delete
// themselves once stopped.
void StatusProgressBar::stop_style_animations() {
    for (QAbstractAnimation* animation :
         findChildren<QAbstractAnimation*>(Qt::FindDirectChildrenOnly))
        animation->stop();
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
