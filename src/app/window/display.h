#pragma once
// Whether a window can be shown at all. Qt aborts the program when it finds no display, so
// this is asked before the application object is built.

#include <functional>

namespace qor3::window {

// Reads one environment variable: its value, or nullptr when it is not set.
using EnvLookup = std::function<const char*(const char*)>;

// True when a platform is named (QT_QPA_PLATFORM) or an X11 or Wayland display is set
// (DISPLAY, WAYLAND_DISPLAY); a variable set to the empty text counts as not set.
bool hasDisplay(const EnvLookup& env);

}  // namespace qor3::window
