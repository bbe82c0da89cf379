#pragma once
// The application's context: the run state the stages share (run/context.h) and the
// window's own state, which only the cycle, start-up, the runner and the window touch.

#include <cstdint>
#include <functional>
#include <string>

#include "run/context.h"

namespace qor3 {

struct WindowState {
    std::int16_t tickCount = 0;
    std::string registerCountText = "Text1";  // the register-count box (design-time content)
    bool closeRequested = false;              // the exit button was pressed during a cycle
};

struct AppContext : Context {
    using Context::Context;
    WindowState window;
    // With the back office on a server: before each cycle, "" when this run still holds the
    // back office's lock, else why not (the cycle is then skipped). Unset: nothing to confirm.
    std::function<std::string()> confirmBackOffice;
};

}  // namespace qor3
