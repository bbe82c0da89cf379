/*
 * Checks the command line reader through its two public functions, without opening a socket or
 * file. The tests cover the addresses it takes and refuses, the mapping of options to fields with
 * their defaults, and the mistakes that must end in UsageError.
 */
#include "options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qor3::pgproxy {
namespace {

TEST(ProxyOptions, ListensOnAUnixPathOrLoopbackOnly) {
    const ListenAddress path = parseListenAddress("/tmp/x/.s.PGSQL.5433");
    EXPECT_EQ(path.unixPath, "/tmp/x/.s.PGSQL.5433");
    EXPECT_EQ(path.tcpPort, 0);
    // A relative path counts as a path because of its slash.
    const ListenAddress relative = parseListenAddress("./proxy.sock");
    EXPECT_EQ(relative.unixPath, "./proxy.sock");
    const ListenAddress tcp = parseListenAddress("127.0.0.1:54340");
    EXPECT_TRUE(tcp.unixPath.empty());
    EXPECT_EQ(tcp.tcpPort, 54340);
    for (const char* refused :
         {"0.0.0.0:5432", "10.0.0.1:5432", "192.168.1.20:5432", "127.0.0.2:5432", "localhost:5432",
          "[::1]:5432", "[::]:5432", ":5432", "127.0.0.1", "127.0.0.1:", "127.0.0.1:0",
          "127.0.0.1:65536", "127.0.0.1:54x", " 127.0.0.1:5432"}) {
        SCOPED_TRACE(refused);
        EXPECT_THROW(parseListenAddress(refused), UsageError);
    }
    // 201 bytes, over the 107 that a socket path may have.
    EXPECT_THROW(parseListenAddress("/" + std::string(200, 'a')), UsageError);
}

TEST(ProxyOptions, ReadsTheFaultsAndFiles) {
    const auto parsed =
        parseOptions({"--listen", "/tmp/p.sock", "--server-dir", "/tmp/pg", "--server-port",
                      "54333", "--delay-ms", "2", "--drop-commit-reply", "--cut-at", "7", "--log",
                      "/tmp/l", "--count", "/tmp/c"});
    ASSERT_TRUE(parsed.options.has_value());
    const Options& o = *parsed.options;
    EXPECT_EQ(o.listen.unixPath, "/tmp/p.sock");
    EXPECT_EQ(o.serverSocket, "/tmp/pg/.s.PGSQL.54333");
    EXPECT_EQ(o.delayMs, 2);
    // The flag was given without a value, which stands for once.
    EXPECT_EQ(o.dropCommitReply, DropCommitReply::Once);
    EXPECT_EQ(o.cutAt, 7u);
    EXPECT_EQ(o.logFile, "/tmp/l");
    EXPECT_EQ(o.countFile, "/tmp/c");

    // Only the two required options, so the other fields must show their defaults.
    const auto plain = parseOptions({"--listen", "127.0.0.1:6000", "--server-dir", "/tmp/pg"});
    ASSERT_TRUE(plain.options.has_value());
    EXPECT_EQ(plain.options->serverSocket, "/tmp/pg/.s.PGSQL.5432");
    EXPECT_EQ(plain.options->dropCommitReply, DropCommitReply::Never);
    EXPECT_EQ(plain.options->cutAt, 0u);
    EXPECT_EQ(plain.options->delayMs, 0);

    // The form with '=' is the one that can give the flag a value.
    const auto all =
        parseOptions({"--listen=/tmp/p", "--server-dir=/d", "--drop-commit-reply=all"});
    ASSERT_TRUE(all.options.has_value());
    EXPECT_EQ(all.options->dropCommitReply, DropCommitReply::All);

    const auto help = parseOptions({"--help"});
    // --help gets through although the required options are missing.
    EXPECT_FALSE(help.options.has_value());
    EXPECT_NE(help.help.find("--drop-commit-reply"), std::string::npos);
}

TEST(ProxyOptions, RefusesMistakes) {
    const std::vector<std::string> base = {"--listen", "/tmp/p", "--server-dir", "/tmp/pg"};
    // Cases not put on the base are whole command lines of their own: two lack a required option
    // and one has a refused address. The others add one mistake to a valid line, so nothing else
    // can be the cause of the throw.
    struct Case {
        bool onBase;  // added to a command line that is whole without them
        std::vector<std::string> args;
    };
    const std::vector<Case> mistakes = {
        {false, {"--server-dir", "/tmp/pg"}},
        {false, {"--listen", "/tmp/p"}},
        {false, {"--listen", "0.0.0.0:5432", "--server-dir", "/tmp/pg"}},
        {true, {"--cut-at", "0"}},
        {true, {"--cut-at", "-1"}},
        {true, {"--delay-ms", "-1"}},
        {true, {"--delay-ms", "60001"}},
        {true, {"--drop-commit-reply=twice"}},
        {true, {"--server-port", "0"}},
        {true, {"--server-port", "abc"}},
        {true, {"--unknown"}},
    };
    for (const Case& c : mistakes) {
        std::vector<std::string> args = c.args;
        // The base goes in front, leaving the mistake at the end.
        if (c.onBase) args.insert(args.begin(), base.begin(), base.end());
        SCOPED_TRACE(::testing::PrintToString(args));
        EXPECT_THROW(parseOptions(args), UsageError);
    }
}

}  // namespace
}  // namespace qor3::pgproxy
