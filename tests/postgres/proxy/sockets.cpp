/*
 * Opens, accepts and writes to the stream sockets the proxy works with. Each is non-blocking, so
 * one thread can serve many, and close-on-exec, and is handed over in an Fd that owns the
 * descriptor. Set-up failures throw ProxyError with the system's reason, while outcomes expected
 * in normal service come back as values: an empty Fd from acceptOne, false from sendAll.
 */
#include "sockets.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace qor3::pgproxy {
namespace {

constexpr int kBacklog = 64;
constexpr int kFinalSendTimeoutMs = 5000;

sockaddr_un unixAddress(const std::filesystem::path& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string text = path.string();
    // The text needs room for its closing zero byte, so a path exactly as long as sun_path is
    // refused as well.
    if (text.size() >= sizeof(address.sun_path))
        throw ProxyError(text + ": too long for a unix socket path");
    std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
    return address;
}

Fd newSocket(int domain) {
    Fd fd(::socket(domain, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!fd) throw ProxyError(systemError("socket"));
    return fd;
}

}  // namespace

Fd& Fd::operator=(Fd&& other) noexcept {
    if (this != &other) {
        reset();
        fd_ = other.release();
    }
    return *this;
}

int Fd::release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
}

void Fd::reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

// Reads errno, so it has to be called before anything else that could change it.
std::string systemError(const std::string& what) { return what + ": " + std::strerror(errno); }

Fd listenUnix(const std::filesystem::path& path) {
    const sockaddr_un address = unixAddress(path);
    Fd fd = newSocket(AF_UNIX);
    // bind() refuses an existing path, so a socket left behind is never taken over.
    if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0)
        throw ProxyError(systemError("listen on " + path.string()));
    if (::listen(fd.get(), kBacklog) != 0)
        throw ProxyError(systemError("listen on " + path.string()));
    return fd;
}

Fd listenLoopback(std::uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    Fd fd = newSocket(AF_INET);
    // Lets a new proxy bind the port while closed connections of an earlier one are still in
    // TIME_WAIT.
    const int on = 1;
    ::setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
    const std::string where = "listen on 127.0.0.1:" + std::to_string(port);
    if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0)
        throw ProxyError(systemError(where));
    if (::listen(fd.get(), kBacklog) != 0) throw ProxyError(systemError(where));
    return fd;
}

Fd connectUnix(const std::filesystem::path& path) {
    const sockaddr_un address = unixAddress(path);
    Fd fd = newSocket(AF_UNIX);
    // A unix socket connects at once or fails at once (EAGAIN: the server's backlog is full).
    if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0)
        throw ProxyError(systemError("connect to " + path.string()));
    return fd;
}

Fd acceptOne(int listener) {
    const int fd = ::accept4(listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd >= 0) return Fd(fd);
    // None of these spoils the listener: there is just no connection to take this time, and the
    // caller gets an empty Fd. Other errors, such as running out of descriptors, throw.
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR || errno == ECONNABORTED)
        return {};
    throw ProxyError(systemError("accept"));
}

// Waits whenever the socket's buffer is full. The 5 s limit applies to each wait, not to the whole
// call, so a slow but steady reader can take longer. After false, part of the bytes may already
// have been sent. MSG_NOSIGNAL turns a closed peer into an error instead of a SIGPIPE that would
// end the process.
bool sendAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd p{fd, POLLOUT, 0};
            if (::poll(&p, 1, kFinalSendTimeoutMs) <= 0) return false;
            continue;
        }
        return false;
    }
    return true;
}

}  // namespace qor3::pgproxy
