// One ICMP echo per call, over a ping socket where the kernel allows one to this user and
// over a raw socket otherwise. A raw socket sees every ICMP packet of the host (our own
// request on loopback included), so a reply counts only when it is an echo reply from the
// address asked, with our identifier, sequence and payload and a sound checksum.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <random>
#include <vector>

#include "platform/icmp_socket.h"
#include "platform/system.h"

namespace qor3::platform {
namespace icmp {
namespace {

constexpr unsigned char kEchoRequest = 8;
constexpr unsigned char kEchoReply = 0;
constexpr std::size_t kHeaderSize = 8;

// Owns the descriptor, so every return path closes it. It accepts -1 from a failed open, which
// callers must test through fd() before use.
class Socket {
  public:
    explicit Socket(int fd) : fd_(fd) {}
    ~Socket() {
        if (fd_ >= 0) ::close(fd_);
    }
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    int fd() const { return fd_; }

  private:
    int fd_;
};

// Address 0.x.x.x means "this host" to the kernel and is not a register: never sent to.
bool sendable(std::uint32_t address) { return (address & 0xFFu) != 0; }

in_addr toInAddr(std::uint32_t address) {
    std::uint32_t b1 = address & 0xFFu, b2 = (address >> 8) & 0xFFu, b3 = (address >> 16) & 0xFFu,
                  b4 = (address >> 24) & 0xFFu;
    in_addr a{};
    a.s_addr = htonl((b1 << 24) | (b2 << 16) | (b3 << 8) | b4);
    return a;
}

// Ones' complement sum of big-endian 16-bit words, with carries folded back in, then inverted. The
// bytes 08 00 00 00 00 01 00 02 sum to 0x0803 and give 0xF7FC. With that value stored in bytes 2
// and 3 the sum becomes 0xFFFF and the result 0, which is how isReply verifies a packet.
std::uint16_t checksum(const unsigned char* data, std::size_t size) {
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i + 1 < size; i += 2)
        sum += (std::uint32_t{data[i]} << 8) | data[i + 1];
    // An odd last byte counts as the high half of a word padded with zero.
    if (size % 2 != 0) sum += std::uint32_t{data[size - 1]} << 8;
    while (sum >> 16) sum = (sum & 0xFFFFu) + (sum >> 16);
    return static_cast<std::uint16_t>(~sum & 0xFFFFu);
}

void put16(unsigned char* at, std::uint16_t v) {
    at[0] = static_cast<unsigned char>(v >> 8);
    at[1] = static_cast<unsigned char>(v & 0xFFu);
}

std::uint16_t get16(const unsigned char* at) {
    return static_cast<std::uint16_t>((at[0] << 8) | at[1]);
}

// Kept until the reply arrives, since isReply compares against the very bytes sent.
struct Request {
    std::uint16_t identifier;  // ignored on a ping socket: the kernel sets its own
    std::uint16_t sequence;
    std::vector<unsigned char> message;
};

Request buildRequest(const std::string& payload) {
    // A fresh sequence per echo keeps a late reply to an earlier probe from counting.
    std::random_device random;
    Request r{static_cast<std::uint16_t>(::getpid() & 0xFFFF),
              static_cast<std::uint16_t>(random() & 0xFFFFu),
              {}};
    // Zero filling also sets the code byte, and leaves the checksum field at 0 as the sum
    // requires.
    r.message.assign(kHeaderSize + payload.size(), 0);
    r.message[0] = kEchoRequest;
    put16(&r.message[4], r.identifier);
    put16(&r.message[6], r.sequence);
    std::memcpy(r.message.data() + kHeaderSize, payload.data(), payload.size());
    // Must come last: the checksum covers the type, identifier, sequence and payload.
    put16(&r.message[2], checksum(r.message.data(), r.message.size()));
    return r;
}

// Whether `packet` (as read from the socket) is the reply to `request`.
bool isReply(SocketKind kind, const unsigned char* packet, std::size_t size,
             const Request& request) {
    if (kind == SocketKind::Raw) {
        // The shortest IPv4 header is 20 bytes; this also makes packet[0] readable.
        if (size < 20) return false;
        // The low four bits give the header length in 32-bit words: 0x45 means 5 * 4 = 20 bytes,
        // 0x46 means 24.
        std::size_t ipHeader = std::size_t{packet[0] & 0x0Fu} * 4;
        if (ipHeader < 20 || size < ipHeader + kHeaderSize) return false;
        packet += ipHeader;
        size -= ipHeader;
        if (checksum(packet, size) != 0) return false;
        // Compared on raw sockets only, because on a ping socket the kernel has replaced the
        // identifier we wrote.
        if (get16(packet + 4) != request.identifier) return false;
    }
    // The size test must stay first: it guarantees the eight header bytes and bounds the memcmp to
    // the payload of both messages.
    return size == request.message.size() && packet[0] == kEchoReply && packet[1] == 0 &&
           get16(packet + 6) == request.sequence &&
           std::memcmp(packet + kHeaderSize, request.message.data() + kHeaderSize,
                       size - kHeaderSize) == 0;
}

// Every error but ENETUNREACH becomes kHostUnreachable, a refused permission included.
std::uint32_t sendFailure(int err) {
    return err == ENETUNREACH ? kNetUnreachable : kHostUnreachable;
}

std::uint32_t echoOn(const Socket& socket, SocketKind kind, std::uint32_t address,
                     const std::string& payload, int timeoutMs) {
    using Clock = std::chrono::steady_clock;
    // One deadline covers the whole exchange, so unrelated packets cannot prolong the wait. A
    // negative time-out counts as 0.
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs > 0 ? timeoutMs : 0);

    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr = toInAddr(address);
    Request request = buildRequest(payload);
    ssize_t sent;
    do {
        sent = ::sendto(socket.fd(), request.message.data(), request.message.size(), 0,
                        reinterpret_cast<const sockaddr*>(&to), sizeof to);
    } while (sent < 0 && errno == EINTR);
    if (sent < 0) return sendFailure(errno);

    // Large enough for the biggest IPv4 packet, 65535 bytes, so a reply is not cut short.
    std::vector<unsigned char> buffer(65536);
    for (;;) {
        // Rounded up, so that 0.4 ms left waits 1 ms instead of spinning on zero-length polls.
        // Once the deadline has passed, poll gets 0 and still picks up a packet already queued.
        auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
        pollfd p{socket.fd(), POLLIN, 0};
        int ready = ::poll(&p, 1, left > 0 ? static_cast<int>(left) : 0);
        if (ready < 0) {
            if (errno == EINTR) continue;
            return kGeneralFailure;
        }
        if (ready == 0) return kTimedOut;

        sockaddr_in from{};
        socklen_t fromSize = sizeof from;
        // Non-blocking even after poll, since the kernel may discard a packet it had announced; a
        // blocking read could then outlast the deadline.
        ssize_t got = ::recvfrom(socket.fd(), buffer.data(), buffer.size(), MSG_DONTWAIT,
                                 reinterpret_cast<sockaddr*>(&from), &fromSize);
        if (got < 0) {
            if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
            // An ICMP error reported on the socket for our request.
            return sendFailure(errno);
        }
        // Both addresses are in network order, so they compare directly. A packet from elsewhere
        // is dropped and the wait goes on with the time left.
        if (from.sin_addr.s_addr != to.sin_addr.s_addr) continue;
        if (isReply(kind, buffer.data(), static_cast<std::size_t>(got), request)) return kSuccess;
    }
}

}  // namespace

int openSocket(SocketKind kind) {
    return ::socket(AF_INET, (kind == SocketKind::Ping ? SOCK_DGRAM : SOCK_RAW) | SOCK_CLOEXEC,
                    IPPROTO_ICMP);
}

std::uint32_t echoOver(SocketKind kind, std::uint32_t address, const std::string& payload,
                       int timeoutMs) {
    // Tested before opening a socket, so such an address gets the same status whether or not this
    // user may open one.
    if (!sendable(address)) return kBadDestination;
    Socket socket(openSocket(kind));
    if (socket.fd() < 0) return kGeneralFailure;
    return echoOn(socket, kind, address, payload, timeoutMs);
}

}  // namespace icmp

std::uint32_t SocketIcmpEcho::echo(std::uint32_t address, const std::string& payload,
                                   int timeoutMs) {
    if (!icmp::sendable(address)) return icmp::kBadDestination;
    // The first kind that opens decides the result: a time-out or send error on a ping socket is
    // returned as it is, not tried again over a raw one.
    for (auto kind : {icmp::SocketKind::Ping, icmp::SocketKind::Raw}) {
        icmp::Socket socket(icmp::openSocket(kind));
        if (socket.fd() >= 0) return icmp::echoOn(socket, kind, address, payload, timeoutMs);
    }
    return icmp::kGeneralFailure;
}

bool SocketIcmpEcho::permitted(std::string* why) {
    int error = 0;
    for (auto kind : {icmp::SocketKind::Ping, icmp::SocketKind::Raw}) {
        icmp::Socket socket(icmp::openSocket(kind));
        if (socket.fd() >= 0) return true;
        error = errno;
    }
    if (why != nullptr) {
        std::error_code ec;
        std::string exe = std::filesystem::read_symlink("/proc/self/exe", ec).string();
        if (ec || exe.empty()) exe = "build/qor3";
        *why = "This user may not send ICMP echo requests (opening an ICMP socket: " +
               std::string(std::strerror(error)) +
               "), so every register counts as not answering. To allow them, run the program as "
               "root, or give it the capability with "
               "`setcap cap_net_raw+ep " +
               exe +
               "`, or allow ping sockets for every group with "
               "`sysctl -w net.ipv4.ping_group_range=\"0 2147483647\"`.";
    }
    return false;
}

std::string SocketIcmpEcho::refusal() const {
    std::string why;
    return permitted(&why) ? std::string() : why;
}

}  // namespace qor3::platform
