#pragma once
// The message box and the event pump of the window: a real modal box with an OK button,
// and a pump that lets Qt deliver pending events (painting, the exit button).

#include <functional>

#include "platform/interfaces.h"

class QWidget;

namespace qor3::window {

// A modal box with an OK button over `parent` (or centred on the screen without one);
// show returns when the operator has closed it. The critical icon shows a critical stop.
class QtMessageBox : public platform::MessageBox {
  public:
    explicit QtMessageBox(QWidget* parent = nullptr) : parent_(parent) {}
    void show(const std::string& text, platform::BoxIcon icon) override;

  private:
    QWidget* parent_;
};

// Calls `beforeEvents` (the window's refresh), then processes the pending events once.
class QtEventPump : public platform::EventPump {
  public:
    explicit QtEventPump(std::function<void()> beforeEvents = {})
        : beforeEvents_(std::move(beforeEvents)) {}
    void yield() override;

  private:
    std::function<void()> beforeEvents_;
};

}  // namespace qor3::window
