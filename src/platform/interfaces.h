#pragma once
// What the stages see of the platform. Every stage test hands in fakes of these, so that
// it runs without a network, a display or a real clock.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>

namespace qor3::platform {

// Sends one ICMP echo. `address` is an IPv4 address with the first octet in the
// lowest-order byte. Returns the reply status: 0 for a matching echo reply within the
// time-out, non-zero otherwise (no reply, could not send, address 0 refused).
class IcmpEcho {
  public:
    virtual ~IcmpEcho() = default;
    virtual std::uint32_t echo(std::uint32_t address, const std::string& payload,
                               int timeoutMs) = 0;
};

enum class BoxIcon { None, Critical };

// A modal message box with an OK button; returns when it is closed.
class MessageBox {
  public:
    virtual ~MessageBox() = default;
    virtual void show(const std::string& text, BoxIcon icon = BoxIcon::None) = 0;
};

// Lets pending window events through (painting, the exit button).
class EventPump {
  public:
    virtual ~EventPump() = default;
    virtual void yield() = 0;
};

// Starts an executable as a new process with no arguments and the inherited working
// directory, without waiting. Throws PlatformError when it cannot be started.
class Launcher {
  public:
    virtual ~Launcher() = default;
    virtual void start(const std::filesystem::path& executable) = 0;
};

struct LocalTime {
    int year, month, day, hour, minute, second;
};

class Clock {
  public:
    virtual ~Clock() = default;
    virtual LocalTime now() = 0;  // local wall-clock time
};

}  // namespace qor3::platform
