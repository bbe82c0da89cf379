#pragma once
// The real implementations of the platform interfaces on Linux.

#include <memory>
#include <string>

#include "platform/interfaces.h"

namespace qor3::platform {

// ICMP echo over a ping socket (SOCK_DGRAM, IPPROTO_ICMP) where the kernel allows it,
// a raw socket otherwise. The reply is matched to the request (identifier, sequence,
// source address, payload). Address 0 is never sent to.
class SocketIcmpEcho : public IcmpEcho {
  public:
    std::uint32_t echo(std::uint32_t address, const std::string& payload, int timeoutMs) override;
    // Whether an ICMP socket of either kind can be opened; when not, `why` says why and
    // how to fix it (root, setcap cap_net_raw+ep, or net.ipv4.ping_group_range).
    static bool permitted(std::string* why);
    std::string refusal() const override;
};

// Writes the text on standard error and returns at once, as if OK had been pressed.
class StderrMessageBox : public MessageBox {
  public:
    void show(const std::string& text, BoxIcon icon) override;
};

class NoEventPump : public EventPump {
  public:
    void yield() override {}
};

// posix_spawn; children are reaped so that none is left a zombie. They start with an
// empty ambient capability set and no file of this program open.
class SpawnLauncher : public Launcher {
  public:
    void start(const std::filesystem::path& executable) override;
};

class SystemClock : public Clock {
  public:
    LocalTime now() override;
    std::chrono::nanoseconds monotonic() override;  // the steady clock
    void sleep(std::chrono::nanoseconds span) override;
};

}  // namespace qor3::platform
