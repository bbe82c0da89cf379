#pragma once
// The proxy's sockets and files: an owned descriptor, the listening socket (a unix socket
// path, or 127.0.0.1 only), the connection to the server's unix socket.

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

namespace qor3::pgproxy {

// A socket or file that could not be opened, bound or used.
class ProxyError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// An owned file descriptor, closed when it goes.
class Fd {
  public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    Fd(Fd&& other) noexcept : fd_(other.release()) {}
    Fd& operator=(Fd&& other) noexcept;
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() { reset(); }

    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    int release();
    void reset();

  private:
    int fd_ = -1;
};

// A non-blocking listening socket on `path`, which must not exist yet.
Fd listenUnix(const std::filesystem::path& path);
// A non-blocking listening socket on 127.0.0.1:port.
Fd listenLoopback(std::uint16_t port);
// A non-blocking connection to the unix socket at `path`.
Fd connectUnix(const std::filesystem::path& path);
// The next connection waiting on `listener`, non-blocking; an empty Fd when none waits.
Fd acceptOne(int listener);

// Writes all of `bytes` to the socket, waiting as long as it takes (up to a few seconds),
// before the proxy closes it on purpose. Returns false when the socket failed.
bool sendAll(int fd, std::string_view bytes);

// The text of the last system error, after `what`.
std::string systemError(const std::string& what);

}  // namespace qor3::pgproxy
