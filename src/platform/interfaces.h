#pragma once
// What the stages see of the platform. Every stage test hands in fakes of these, so that
// it runs without a network, a display or a real clock.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

namespace qor3::platform {

// Sends one ICMP echo. `address` is an IPv4 address with the first octet in the
// lowest-order byte. Returns the reply status: 0 for a matching echo reply within the
// time-out, non-zero otherwise (no reply, could not send, address 0 refused).
class IcmpEcho {
  public:
    virtual ~IcmpEcho() = default;
    virtual std::uint32_t echo(std::uint32_t address, const std::string& payload,
                               int timeoutMs) = 0;
    // Why this process may not send echoes at all, in plain words with what allows it; ""
    // when it may (or the prober has no such question).
    virtual std::string refusal() const { return ""; }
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
    // Whether a stop of the run was asked (SIGTERM or SIGINT): a long stage may then end at
    // a boundary where its work so far is committed, leaving the rest waiting. The window's
    // exit button finishes the register's turn instead, so its pump says no.
    virtual bool stopRequested() { return false; }
};

// Starts an executable as a new process with no arguments and the inherited working
// directory, without waiting. Throws PlatformError when it cannot be started.
class Launcher {
  public:
    virtual ~Launcher() = default;
    virtual void start(const std::filesystem::path& executable) = 0;
};

// A file opened for appending (the run log).
class AppendFile {
  public:
    virtual ~AppendFile() = default;
    // Writes the bytes at the end of the file and flushes them. Throws FileError on failure.
    virtual void append(std::string_view bytes) = 0;
};

// The files the program tests, creates and deletes, named by their Windows paths
// (platform/paths.h maps them onto the host).
class FileSystem {
  public:
    virtual ~FileSystem() = default;
    // Whether a file (not a folder) is there; false when the path cannot be mapped or leads
    // out of the root through a link.
    virtual bool fileExists(std::string_view windowsPath) const = 0;
    // Whether the file there may be started as a program.
    virtual bool isExecutable(std::string_view windowsPath) const = 0;
    // Throws PlatformError naming the link when the path leads out of the root through one;
    // a path that cannot be mapped passes (fileExists answers false for it).
    virtual void refuseLinkOutOfRoot(std::string_view windowsPath) const = 0;
    // Deletes the file. Throws PlatformError naming the path on failure.
    virtual void deleteFile(std::string_view windowsPath) = 0;
    // Opens the file for appending, creating it when missing, not inherited by started
    // programs. Throws PlatformError when the path cannot be mapped, FileError when the
    // file cannot be opened.
    virtual std::unique_ptr<AppendFile> openForAppend(std::string_view windowsPath) = 0;
    // The host path of the file, as a launcher starts it. Throws PlatformError when the path
    // cannot be mapped.
    virtual std::filesystem::path hostPath(std::string_view windowsPath) const = 0;
    // Replaces the host file `host` (a file the operator names on the command line, not one
    // of the store's) with `bytes`: written to a temporary file in the same folder with the
    // permissions `mode` (whatever the umask), then renamed over it, so that a reader sees
    // the old file or the new one, never a part. Throws FileError naming the file and the
    // system's reason; no temporary file is left behind.
    virtual void replaceFile(const std::filesystem::path& host, std::string_view bytes,
                             std::filesystem::perms mode) = 0;
};

struct LocalTime {
    int year, month, day, hour, minute, second;
};

// Wall time, monotonic time and waiting: a test's clock moves only when the test (or a
// sleep) moves it.
class Clock {
  public:
    virtual ~Clock() = default;
    virtual LocalTime now() = 0;  // local wall-clock time
    // Time since an arbitrary start that only ever moves forward, whatever is done to the
    // wall clock: for measuring how long ago something happened.
    virtual std::chrono::nanoseconds monotonic() = 0;
    // Waits `span` (returns at once when it is not positive); the monotonic reading moves on
    // by at least that much.
    virtual void sleep(std::chrono::nanoseconds span) = 0;
};

}  // namespace qor3::platform
