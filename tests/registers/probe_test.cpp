// The reachability probe: the host walk over a register path, the address conversion, and
// one echo to the address. Only loopback addresses are ever sent to.

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <optional>

#include "fixtures/test_context.h"
#include "platform/system.h"
#include "registers/registers.h"
#include "values/value.h"

namespace qor3 {
namespace {

using testing::FakeIcmp;
using testing::TestContext;

std::uint32_t bytes(int b0, int b1, int b2, int b3) {
    // The casts come before the shifts so that a last octet above 127, such as 255 << 24, stays in
    // unsigned arithmetic.
    return static_cast<std::uint32_t>(b0) | static_cast<std::uint32_t>(b1) << 8 |
           static_cast<std::uint32_t>(b2) << 16 | static_cast<std::uint32_t>(b3) << 24;
}

TEST(ParseIpv4Address, FourPartsFirstOctetLowestByte) {
    const struct {
        const char* host;
        std::uint32_t expected;
    } cases[] = {
        // Converted only: nothing is sent in this test.
        {"192.168.1.21", bytes(192, 168, 1, 21)},
        {"127.0.0.1", bytes(127, 0, 0, 1)},
        {"10.0.0.255", bytes(10, 0, 0, 255)},
        // Each part counts modulo 256.
        {"256.1.2.3", bytes(0, 1, 2, 3)},
        {"1.2.3.300", bytes(1, 2, 3, 44)},
        // Not four parts: no address.
        {"cassa1", 0},
        {"", 0},
        {"1.2.3", 0},
        {"1.2", 0},
        {"0.0.0.0", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.host);
        EXPECT_EQ(static_cast<std::uint32_t>(parseIpv4Address(c.host)), c.expected);
    }
    // The highest octet above 127 reads as negative when taken as signed.
    EXPECT_LT(parseIpv4Address("1.2.3.200"), 0);
}

// Too few parts give 0, but an empty, negative or non-numeric part among four, or a fifth part,
// throws. The final dot of "127.0.0.1." already opens an empty fifth part.
TEST(ParseIpv4Address, FifthPartOrNonNumberFails) {
    for (const char* host :
         {"1.2.3.4.5", "127.0.0.1.", "1..3.4", "1.x.3.4", "a.b.c.d", "1.2.3.", "1.2.3.-4"}) {
        SCOPED_TRACE(host);
        EXPECT_THROW(parseIpv4Address(host), values::ValueError);
    }
}

// A register path whose double backslash comes after `prefix` characters.
std::string hostAfter(std::size_t prefix, int n) {
    return std::string(prefix, 'x') + "\\\\127.0.0." + std::to_string(n) + "\\cassa\\c.mdb";
}

// The status a probe of register i records into, as the chain gives it: one of the store's
// registers (1 to kMaxRegisters) has one, any other number none.
RegisterStatus* probeStatus(TestContext& tc, int i) {
    const std::optional<RegisterNumber> n = RegisterNumber::ofRegister(i);
    return n ? &tc.ctx->run.status[n->slot()] : nullptr;
}

TEST(RegisterAnswers, HostWalkDecidesWhatIsSent) {
    const struct {
        const char* name;
        std::string path;
        bool answers;
        std::optional<std::uint32_t> sent;  // the one address sent to, if any
    } cases[] = {
        {"register path", "\\\\127.0.0.3\\cassa\\archivi\\cassa.mdb", true, FakeIcmp::loopback(3)},
        {"share only", "\\\\127.0.0.4\\cassa", true, FakeIcmp::loopback(4)},
        {"unreachable host", "\\\\127.0.0.9\\cassa\\c.mdb", false, FakeIcmp::loopback(9)},
        {"empty path", "", false, std::nullopt},
        {"drive path", "C:\\kelvo\\dati.mdb", false, std::nullopt},
        {"two parts", "\\cassa", false, std::nullopt},
        {"host without end", "\\\\127.0.0.3", false, std::nullopt},
        {"host name", "\\\\cassa1\\cassa\\c.mdb", false, std::nullopt},
        {"five parts", "\\\\127.0.0.1.5\\cassa\\c.mdb", false, std::nullopt},
        {"part not a number", "\\\\127.0.x.1\\cassa\\c.mdb", false, std::nullopt},
        {"empty host", "\\\\\\cassa\\c.mdb", false, std::nullopt},
        {"address 0", "\\\\0.0.0.0\\cassa\\c.mdb", false, std::nullopt},
        {"256 wraps to 0", "\\\\256.0.0.0\\cassa\\c.mdb", false, std::nullopt},
        {"host ends at position 50", hostAfter(38, 5), true, FakeIcmp::loopback(5)},
        {"host ends past position 50", hostAfter(39, 5), false, std::nullopt},
        {"backslashes past the host", "\\\\127.0.0.6\\a\\\\b\\c", true, FakeIcmp::loopback(6)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TestContext tc(0);
        tc.icmp.setReachable(9, false);
        EXPECT_EQ(registerAnswers(tc.icmp, tc.store.paths(), c.path, probeStatus(tc, 1)),
                  c.answers);
        if (c.sent) {
            EXPECT_EQ(tc.icmp.sent, std::vector<std::uint32_t>{*c.sent});
        } else {
            EXPECT_TRUE(tc.icmp.sent.empty());
        }
        EXPECT_EQ(tc.ctx->run.status[1].probe,
                  c.answers ? ProbeState::Answering : ProbeState::NotAnswering);
    }
}

TEST(RegisterAnswers, RecordsTheProbeForTheRegisterOnly) {
    TestContext tc(0);
    tc.icmp.setReachable(2, false);
    EXPECT_TRUE(registerAnswers(tc.icmp, tc.store.paths(), testing::TempStore::registerPath(1),
                                probeStatus(tc, 1)));
    EXPECT_FALSE(registerAnswers(tc.icmp, tc.store.paths(), testing::TempStore::registerPath(2),
                                 probeStatus(tc, 2)));
    EXPECT_EQ(tc.ctx->run.status[1].probe, ProbeState::Answering);
    EXPECT_EQ(tc.ctx->run.status[2].probe, ProbeState::NotAnswering);
    EXPECT_EQ(tc.ctx->run.status[3].probe, ProbeState::Unknown);
    // A caller without a register number (or one out of range) leaves the statuses alone.
    EXPECT_TRUE(registerAnswers(tc.icmp, tc.store.paths(), testing::TempStore::registerPath(3),
                                probeStatus(tc, 0)));
    EXPECT_TRUE(registerAnswers(tc.icmp, tc.store.paths(), testing::TempStore::registerPath(3),
                                probeStatus(tc, 11)));
    EXPECT_EQ(tc.ctx->run.status[3].probe, ProbeState::Unknown);
}

TEST(PingHost, SendsThePayloadOnceAndReturnsTheStatus) {
    struct Recording : platform::IcmpEcho {
        std::vector<std::tuple<std::uint32_t, std::string, int>> calls;
        std::uint32_t status = 0;
        std::uint32_t echo(std::uint32_t a, const std::string& p, int t) override {
            calls.emplace_back(a, p, t);
            return status;
        }
    } icmp;
    TestContext tc(0);
    Context ctx(Platform{tc.store.paths(), tc.files, icmp, tc.box, tc.pump, tc.launcher, tc.clock},
                *tc.log, *tc.session);
    icmp.status = 11010;
    EXPECT_EQ(pingHost(icmp, "127.0.0.7"), 11010);
    ASSERT_EQ(icmp.calls.size(), 1u);
    EXPECT_EQ(std::get<0>(icmp.calls[0]), FakeIcmp::loopback(7));
    EXPECT_EQ(std::get<1>(icmp.calls[0]), "Echo This");
    EXPECT_EQ(std::get<2>(icmp.calls[0]), 200);
    // Address 0 is never sent to, and never counts as an answer.
    EXPECT_NE(pingHost(icmp, "cassa1"), 0);
    EXPECT_EQ(icmp.calls.size(), 1u);
}

// A context whose prober is the real ICMP socket.
struct RealProbe {
    TestContext tc{0};
    platform::SocketIcmpEcho icmp;
    // Members are initialized in the order they are declared, so tc and icmp must stay above ctx,
    // which is built from them.
    Context ctx{Platform{tc.store.paths(), tc.files, icmp, tc.box, tc.pump, tc.launcher, tc.clock},
                *tc.log, *tc.session};
};

TEST(RegisterAnswersOverSocket, LoopbackAnswers) {
    std::string why;
    if (!platform::SocketIcmpEcho::permitted(&why)) GTEST_SKIP() << why;
    RealProbe p;
    EXPECT_TRUE(
        registerAnswers(p.icmp, p.tc.store.paths(), "\\\\127.0.0.1\\cassa\\archivi\\cassa.mdb"));
}

// In a network namespace of its own the loopback is down: nothing answers there.
TEST(RegisterAnswersOverSocket, LoopbackDownDoesNotAnswer) {
    RealProbe p;
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (::unshare(CLONE_NEWNET) != 0 && ::unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0)
            ::_exit(77);
        if (!platform::SocketIcmpEcho::permitted(nullptr)) ::_exit(78);
        ::_exit(
            registerAnswers(p.icmp, p.tc.store.paths(), "\\\\127.0.0.1\\cassa\\archivi\\cassa.mdb")
                ? 1
                : 0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "no network namespace may be made here";
    if (WEXITSTATUS(status) == 78) GTEST_SKIP() << "no ICMP socket inside the namespace";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the probe answered with the loopback down";
}

}  // namespace
}  // namespace qor3
