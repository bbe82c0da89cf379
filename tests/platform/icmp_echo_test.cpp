// The ICMP echo against this machine's loopback, and inside network namespaces of the
// test's own (loopback down, echo ignored, a listener for what is sent). Nothing is ever
// sent to an address outside 127.0.0.0/8.

#include <grp.h>
#include <gtest/gtest.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/icmp_socket.h"
#include "platform/system.h"

using qor3::platform::SocketIcmpEcho;
using qor3::platform::icmp::echoOver;
using qor3::platform::icmp::SocketKind;

namespace {

const std::string kPayload = "Echo This";
// The wait given to each echo, in milliseconds. The tests that expect no answer can spend it in
// full for each request.
constexpr int kTimeoutMs = 200;

// 127.0.0.n with the first octet in the lowest-order byte.
std::uint32_t loopback(int n) { return 127u | (static_cast<std::uint32_t>(n) << 24); }

// The defaults leave everything off, which is close to a fresh network namespace: its loopback
// starts down. Each test names only what it needs switched on.
struct Namespace {
    bool loopbackUp = false;
    bool pingSocketsForAll = false;  // net.ipv4.ping_group_range "0 2147483647"
    bool ignoreEcho = false;         // net.ipv4.icmp_echo_ignore_all 1
};

// Returns an empty string on success, otherwise the reason. Call it only after unshare in the
// child: it changes the interface flags and sysctls of whatever network namespace it runs in.
std::string setUp(const Namespace& ns) {
    auto sysctl = [](const char* file, const char* value) -> std::string {
        std::ofstream out(std::string("/proc/sys/net/ipv4/") + file);
        out << value;
        // The stream buffers the value, so the kernel's refusal may appear only when it is
        // flushed. Closing first makes the test of the stream on the next line meaningful.
        out.close();
        return out ? "" : std::string("cannot set ") + file;
    };
    if (ns.loopbackUp) {
        // No data goes through this socket; the interface ioctls just need a socket to act on.
        int s = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        ifreq ifr{};
        // One byte less than the field is copied, and ifr was zeroed, so the name always ends in a
        // NUL.
        std::strncpy(ifr.ifr_name, "lo", IFNAMSIZ - 1);
        // The current flags are read first and IFF_UP is added to them, because SIOCSIFFLAGS sets
        // the flags as a whole. The comma expression lets the change happen only after the read
        // has succeeded.
        bool up = s >= 0 && ::ioctl(s, SIOCGIFFLAGS, &ifr) == 0 &&
                  (ifr.ifr_flags = static_cast<short>(ifr.ifr_flags | IFF_UP),
                   ::ioctl(s, SIOCSIFFLAGS, &ifr) == 0);
        if (s >= 0) ::close(s);
        if (!up) return std::string("cannot bring loopback up: ") + std::strerror(errno);
    }
    if (ns.pingSocketsForAll) {
        if (auto e = sysctl("ping_group_range", "0 2147483647"); !e.empty()) return e;
    }
    if (ns.ignoreEcho) {
        if (auto e = sysctl("icmp_echo_ignore_all", "1"); !e.empty()) return e;
    }
    return "";
}

// Runs `body` in a child process inside a new network namespace set up as `ns`, and returns
// the text it produced. Sets `skip` when this machine gives no namespaces to this user.
std::string inOwnNamespace(const Namespace& ns, const std::function<std::string()>& body,
                           std::string* skip) {
    // The pipe is the child's only way to hand back its text, since after fork the two processes
    // no longer share memory.
    int fds[2];
    if (::pipe(fds) != 0) return "pipe failed";
    // unshare moves the calling process into the new namespace, so it is done in a child and the
    // test program keeps its own network.
    pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        // The first word tells the parent how to read the rest: "skip " with a reason, or "ok "
        // with the body's text. Anything else counts as a failed child.
        std::string out;
        if (::unshare(CLONE_NEWNET) != 0) {
            out = std::string("skip no network namespace of our own: ") + std::strerror(errno);
        } else if (auto e = setUp(ns); !e.empty()) {
            out = "skip " + e;
        } else {
            out = "ok " + body();
        }
        // write may take only part of the text, so it is repeated from where the last call
        // stopped.
        for (std::size_t done = 0; done < out.size();) {
            ssize_t n = ::write(fds[1], out.data() + done, out.size() - done);
            if (n <= 0) break;
            done += static_cast<std::size_t>(n);
        }
        ::_exit(0);
    }
    ::close(fds[1]);
    std::string text;
    char buf[512];
    // Reading goes on until the child's end of the pipe closes, and comes before waitpid: a child
    // with more text than the pipe holds would block in write while the parent waited for it to
    // exit.
    for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) text.append(buf, n);
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (text.rfind("skip ", 0) == 0) {
        *skip = text.substr(5);
        return "";
    }
    if (text.rfind("ok ", 0) == 0) return text.substr(3);
    // A child that dies before writing lands here with an empty text, which none of the callers
    // can parse as its expected numbers.
    return "child failed: " + text;
}

// Numbers cross the pipe as text parted by blanks: three zeros become "0 0 0", and numbers() turns
// that back into a list.
std::string join(std::initializer_list<std::uint32_t> values) {
    std::string s;
    for (auto v : values) s += (s.empty() ? "" : " ") + std::to_string(v);
    return s;
}

// Stops at the first word that is not a number. A message such as "no listener" gives an empty
// list, so the callers' comparison or size check fails and prints the text.
std::vector<std::uint32_t> numbers(const std::string& text) {
    std::istringstream in(text);
    std::vector<std::uint32_t> v;
    for (std::uint32_t n; in >> n;) v.push_back(n);
    return v;
}

// A macro because GTEST_SKIP returns from the function it stands in, which has to be the test
// itself. It declares skip_ in the caller's scope, so it can be used once per scope. Arguments
// with commas inside braces need parentheses around them, as the Namespace values have.
#define RUN_IN_OWN_NAMESPACE(result, ns, body)             \
    std::string skip_;                                     \
    std::string result = inOwnNamespace(ns, body, &skip_); \
    if (!skip_.empty()) GTEST_SKIP() << skip_;

TEST(IcmpEcho, LoopbackAnswers) {
    std::string why;
    if (!SocketIcmpEcho::permitted(&why)) GTEST_SKIP() << why;
    SocketIcmpEcho echo;
    for (int n : {1, 2, 10}) {
        SCOPED_TRACE(n);
        EXPECT_EQ(echo.echo(loopback(n), kPayload, kTimeoutMs), 0u);
    }
}

TEST(IcmpEcho, EachSocketKindGetsTheReply) {
    RUN_IN_OWN_NAMESPACE(result, (Namespace{.loopbackUp = true, .pingSocketsForAll = true}), [] {
        // The last call sends an empty payload, so a reply with nothing after its ICMP header must
        // be accepted too.
        return join({echoOver(SocketKind::Ping, loopback(1), kPayload, kTimeoutMs),
                     echoOver(SocketKind::Raw, loopback(1), kPayload, kTimeoutMs),
                     echoOver(SocketKind::Raw, loopback(3), "", kTimeoutMs)});
    });
    EXPECT_EQ(numbers(result), (std::vector<std::uint32_t>{0, 0, 0})) << result;
}

TEST(IcmpEcho, NoAnswerWithLoopbackDown) {
    RUN_IN_OWN_NAMESPACE(result, (Namespace{.loopbackUp = false, .pingSocketsForAll = true}), [] {
        return join({echoOver(SocketKind::Ping, loopback(1), kPayload, kTimeoutMs),
                     echoOver(SocketKind::Raw, loopback(1), kPayload, kTimeoutMs),
                     SocketIcmpEcho().echo(loopback(1), kPayload, kTimeoutMs)});
    });
    auto statuses = numbers(result);
    // Without this check an empty list would run the loop zero times and the test would pass with
    // nothing tried.
    ASSERT_EQ(statuses.size(), 3u) << result;
    for (auto s : statuses) EXPECT_NE(s, 0u) << result;
}

// On loopback a raw socket reads back our own request: same address, identifier,
// sequence and payload. Only a reply may count.
TEST(IcmpEcho, OwnRequestIsNotTakenForTheReply) {
    // With echo ignored the kernel sends no reply, so the raw socket has only our own request to
    // read. Taking it for an answer would give 0 instead of the timeout.
    RUN_IN_OWN_NAMESPACE(
        result, (Namespace{.loopbackUp = true, .pingSocketsForAll = true, .ignoreEcho = true}), [] {
            return join({echoOver(SocketKind::Raw, loopback(1), kPayload, kTimeoutMs),
                         echoOver(SocketKind::Ping, loopback(1), kPayload, kTimeoutMs)});
        });
    using qor3::platform::icmp::kTimedOut;
    EXPECT_EQ(numbers(result), (std::vector<std::uint32_t>{kTimedOut, kTimedOut})) << result;
}

// Echo requests seen by a raw listener within a short while.
int requestsSeen(int listener) {
    int seen = 0;
    unsigned char buf[2048];
    // The 300 ms start again after each packet, so the count ends at the first quiet spell of that
    // length. Each call also uses up what was queued.
    for (pollfd p{listener, POLLIN, 0}; ::poll(&p, 1, 300) > 0;) {
        ssize_t n = ::recv(listener, buf, sizeof buf, 0);
        if (n <= 0) break;
        // A raw socket delivers the IP header as well. Its length is the low half of the first
        // byte in words of four bytes: 0x45 gives 5 * 4 = 20, so the ICMP type is at buf[20].
        std::size_t ip = std::size_t{buf[0] & 0x0Fu} * 4;
        // Type 8 is an echo request; replies have type 0 and are not counted. The length test
        // makes sure the eight bytes of ICMP header are there before the type is read.
        if (static_cast<std::size_t>(n) >= ip + 8 && buf[ip] == 8) ++seen;
    }
    return seen;
}

// The kernel takes 0.x.x.x for this host, so a request there would be answered locally.
TEST(IcmpEcho, AddressZeroIsNeverSentTo) {
    RUN_IN_OWN_NAMESPACE(result, (Namespace{.loopbackUp = true, .pingSocketsForAll = true}), [] {
        // Opened before the first echo, because a raw socket receives only what arrives after it
        // exists.
        int listener = ::socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP);
        if (listener < 0) return std::string("no listener");
        SocketIcmpEcho echo;
        std::uint32_t zero = echo.echo(0, kPayload, kTimeoutMs);
        std::uint32_t zeroNet = echo.echo(0x03020100u, kPayload, kTimeoutMs);  // 0.1.2.3
        std::uint32_t raw = echoOver(SocketKind::Raw, 0, kPayload, kTimeoutMs);
        // The queue is emptied before the control echo goes out; otherwise its request would be
        // counted among those for address 0.
        int seenForZero = requestsSeen(listener);
        // The control proves that the listener does hear requests. Without it, a count of zero
        // above could just mean a deaf listener.
        std::uint32_t control = echo.echo(loopback(1), kPayload, kTimeoutMs);
        int seenForControl = requestsSeen(listener);
        ::close(listener);
        return join({zero, zeroNet, raw, static_cast<std::uint32_t>(seenForZero), control,
                     static_cast<std::uint32_t>(seenForControl)});
    });
    auto v = numbers(result);
    ASSERT_EQ(v.size(), 6u) << result;
    EXPECT_NE(v[0], 0u);
    EXPECT_NE(v[1], 0u);
    EXPECT_NE(v[2], 0u);
    EXPECT_EQ(v[3], 0u) << "requests sent for address 0";
    EXPECT_EQ(v[4], 0u) << "the listener's control echo got no reply";
    EXPECT_GE(v[5], 1u) << "the listener did not see the control request";
}

TEST(IcmpEcho, NotPermittedSaysHowToFixIt) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to drop to an unprivileged user";
    // Ping sockets are left closed here on purpose. The groups are dropped before the user, since
    // after setuid the process would no longer have the right to change them.
    RUN_IN_OWN_NAMESPACE(result, (Namespace{.loopbackUp = true}), [] {
        // A new namespace allows ping sockets to no group; an ordinary user has no raw ones.
        if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0)
            return std::string("cannot drop privileges");
        std::string why;
        bool permitted = SocketIcmpEcho::permitted(&why);
        std::uint32_t status = SocketIcmpEcho().echo(loopback(1), kPayload, kTimeoutMs);
        // The reason goes last because it contains blanks; the two numbers before it can then be
        // read with >>.
        return std::to_string(permitted) + " " + std::to_string(status) + " " + why;
    });
    std::istringstream in(result);
    // Starts at -1 so that a text without numbers, such as the privileges message, does not pass
    // for "not permitted".
    int permitted = -1;
    std::uint32_t status = 0;
    in >> permitted >> status;
    EXPECT_EQ(permitted, 0) << result;
    EXPECT_NE(status, 0u) << result;
    // The message must offer each of the three ways out: running as root, the file capability and
    // the sysctl.
    for (const char* fix : {"root", "setcap cap_net_raw+ep ", "ping_group_range=\"0 2147483647\""})
        EXPECT_NE(result.find(fix), std::string::npos) << fix << " missing from: " << result;
}

}  // namespace
