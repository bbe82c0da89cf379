/*
 * Drives the cycle's ticks with a repeating QTimer, which stays stopped until setEnabled(true)
 * starts it.
 */
#include "app/window/window_timer.h"

namespace qor3::window {

WindowTimer::WindowTimer(std::chrono::milliseconds interval) {
    timer_.setInterval(interval);
    timer_.setSingleShot(false);
}

void WindowTimer::setEnabled(bool on) {
    if (on)
        timer_.start();
    else
        timer_.stop();
}

}  // namespace qor3::window
