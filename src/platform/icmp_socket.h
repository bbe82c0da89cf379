#pragma once
// The ICMP echo of SocketIcmpEcho over one chosen kind of socket, so that each kind can be
// exercised on its own.

#include <cstdint>
#include <string>

namespace qor3::platform::icmp {

// Reply statuses, numbered as the register software's own echo library numbers them.
inline constexpr std::uint32_t kSuccess = 0;
inline constexpr std::uint32_t kNetUnreachable = 11002;
inline constexpr std::uint32_t kHostUnreachable = 11003;  // also: the request could not be sent
inline constexpr std::uint32_t kTimedOut = 11010;
inline constexpr std::uint32_t kBadDestination = 11018;  // address 0.x.x.x, never sent to
inline constexpr std::uint32_t kGeneralFailure = 11050;  // no ICMP socket could be opened

enum class SocketKind {
    Ping,  // SOCK_DGRAM/IPPROTO_ICMP: the kernel sets the identifier and the checksum
    Raw,   // SOCK_RAW: we build the whole message and read replies with their IP header
};

// Opens an ICMP socket of the kind (close-on-exec); -1 with errno set when not allowed.
int openSocket(SocketKind kind);

// One echo request of `payload` to `address` (first octet in the lowest-order byte) over a
// new socket of `kind`, waiting at most `timeoutMs` for the matching reply. Returns one of
// the statuses above.
std::uint32_t echoOver(SocketKind kind, std::uint32_t address, const std::string& payload,
                       int timeoutMs);

}  // namespace qor3::platform::icmp
