#pragma once
// What the service manager is told (sd_notify): READY=1 once start-up is over, STATUS= with
// a one-line summary after each cycle, WATCHDOG=1 after each cycle and while a long import
// goes on. Outside a Type=notify service (no NOTIFY_SOCKET) every call does nothing.

#include <string>

namespace qor3::app {

class ServiceNotifier {
  public:
    virtual ~ServiceNotifier() = default;
    virtual void ready(const std::string& status);
    virtual void status(const std::string& status);
    virtual void watchdog();
    virtual void stopping(const std::string& status);

  private:
    static void send(const std::string& state);
};

}  // namespace qor3::app
