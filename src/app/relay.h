#pragma once
// A message box and an event pump that pass on to whatever currently serves them: the
// window's own while a window runs, standard error and nothing otherwise. The context's
// platform holds references, fixed when it is built; these let a window take over later.

#include "app/context.h"
#include "platform/interfaces.h"
#include "platform/system.h"

namespace qor3::app {

class RelayMessageBox : public platform::MessageBox {
  public:
    void setTarget(platform::MessageBox* target) { target_ = target; }  // nullptr: stderr
    void show(const std::string& text, platform::BoxIcon icon) override {
        if (target_ != nullptr)
            target_->show(text, icon);
        else
            fallback_.show(text, icon);
    }

  private:
    platform::MessageBox* target_ = nullptr;
    platform::StderrMessageBox fallback_;
};

class RelayEventPump : public platform::EventPump {
  public:
    void setTarget(platform::EventPump* target) { target_ = target; }  // nullptr: no events
    void yield() override {
        if (target_ != nullptr) target_->yield();
    }
    bool stopRequested() override { return target_ != nullptr && target_->stopRequested(); }

  private:
    platform::EventPump* target_ = nullptr;
};

// Points the context's message box and event pump at `box` and `pump` (nullptr: back to
// standard error / no events). Returns false when the context was not built on relays (a
// test's context), whose box and pump then stay as they are.
bool routeUserInterface(Context& ctx, platform::MessageBox* box, platform::EventPump* pump);

// Routes for the length of a scope, and back to the defaults at its end.
class ScopedRoute {
  public:
    ScopedRoute(Context& ctx, platform::MessageBox* box, platform::EventPump* pump) : ctx_(ctx) {
        routeUserInterface(ctx_, box, pump);
    }
    ~ScopedRoute() { routeUserInterface(ctx_, nullptr, nullptr); }
    ScopedRoute(const ScopedRoute&) = delete;
    ScopedRoute& operator=(const ScopedRoute&) = delete;

  private:
    Context& ctx_;
};

}  // namespace qor3::app
