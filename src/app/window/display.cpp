/*
 * Judges by environment variables alone, read through the caller's lookup; no connection to a
 * display is tried.
 */
#include "app/window/display.h"

namespace qor3::window {

bool hasDisplay(const EnvLookup& env) {
    for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"}) {
        const char* value = env(name);
        if (value != nullptr && *value != '\0') return true;
    }
    return false;
}

}  // namespace qor3::window
