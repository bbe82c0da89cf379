#pragma once
// The window's timer as the cycle sees it: switching it on restarts its full wait, switching
// it off stops the ticks until the cycle is over.

#include <QTimer>
#include <chrono>

#include "app/cycle.h"

namespace qor3::window {

class WindowTimer : public Timer {
  public:
    explicit WindowTimer(std::chrono::milliseconds interval);
    void setEnabled(bool on) override;
    bool enabled() const override { return timer_.isActive(); }
    QTimer& qtTimer() { return timer_; }  // to connect its timeout

  private:
    QTimer timer_;
};

}  // namespace qor3::window
