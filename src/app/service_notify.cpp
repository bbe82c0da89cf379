#include "app/service_notify.h"

#include <systemd/sd-daemon.h>

namespace qor3::app {
namespace {

// STATUS= is one line.
std::string oneLine(std::string s) {
    for (char& c : s)
        if (c == '\n' || c == '\r') c = ' ';
    return s;
}

}  // namespace

void ServiceNotifier::send(const std::string& state) {
    // A failing notification changes nothing in the run: the manager sees it as a missing
    // ping and acts on that.
    (void)sd_notify(0, state.c_str());
}

void ServiceNotifier::ready(const std::string& status) {
    send("READY=1\nSTATUS=" + oneLine(status));
}
void ServiceNotifier::status(const std::string& status) { send("STATUS=" + oneLine(status)); }
void ServiceNotifier::watchdog() { send("WATCHDOG=1"); }
void ServiceNotifier::stopping(const std::string& status) {
    send("STOPPING=1\nSTATUS=" + oneLine(status));
}

}  // namespace qor3::app
