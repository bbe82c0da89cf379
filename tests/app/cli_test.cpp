// The command line: modes, root, help and version, and the mistakes it refuses.

#include "app/cli.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include "platform/paths.h"

namespace qor3::app {
namespace {

// Builds the argument vector as main would see it, with the program name in front, so args({})
// stands for a run with no options and not for an empty vector.
std::vector<std::string> args(std::initializer_list<const char*> rest) {
    std::vector<std::string> v{"qor3"};
    v.insert(v.end(), rest.begin(), rest.end());
    return v;
}

TEST(CommandLine, Modes) {
    // A count of 0 does not tell the modes apart: Window, Headless and Status leave cycles at 0,
    // and "--cycles 0" is accepted as Mode::Cycles with the same 0. "--once" gives the same result
    // as "--cycles 1".
    const struct {
        std::vector<std::string> args;
        Mode mode;
        int cycles;
    } cases[] = {
        {args({}), Mode::Window, 0},
        {args({"--headless"}), Mode::Headless, 0},
        {args({"--once"}), Mode::Cycles, 1},
        {args({"--cycles", "3"}), Mode::Cycles, 3},
        {args({"--cycles=2"}), Mode::Cycles, 2},
        {args({"--cycles", "0"}), Mode::Cycles, 0},
        {args({"--root", "/srv/store", "--once"}), Mode::Cycles, 1},
        {args({"--status"}), Mode::Status, 0},
        {args({"--status-file", "/run/s.json", "--headless"}), Mode::Headless, 0},
    };
    for (const auto& c : cases) {
        std::string name;
        for (const auto& a : c.args) name += a + " ";
        SCOPED_TRACE(name);
        const ParseResult r = parseCommandLine(c.args);
        // ASSERT and not EXPECT, because the lines below dereference options, which is undefined
        // when it is empty.
        ASSERT_TRUE(r.options.has_value()) << r.output;
        EXPECT_EQ(r.options->mode, c.mode);
        EXPECT_EQ(r.options->cycles, c.cycles);
    }
}

// The environment belongs to the whole process, so the order counts: the variable is set for the
// first two checks and removed before the default is tested.
TEST(CommandLine, RootFromTheOptionElseTheEnvironment) {
    ::setenv("QOR3_ROOT", "/from/env", 1);
    EXPECT_EQ(parseCommandLine(args({"--root", "/from/option"})).options->root, "/from/option");
    EXPECT_EQ(parseCommandLine(args({})).options->root, "/from/env");
    ::unsetenv("QOR3_ROOT");
    EXPECT_EQ(parseCommandLine(args({})).options->root, qor3::platform::defaultRoot());
    // The comparison with defaultRoot() would also hold if both sides still gave the removed
    // variable's value; this rules that out.
    EXPECT_NE(parseCommandLine(args({})).options->root, "/from/env");
}

TEST(CommandLine, MetricsFileOnlyWhenAsked) {
    // An empty path means that no metrics file was asked for.
    EXPECT_TRUE(parseCommandLine(args({"--headless"})).options->metricsFile.empty());
    const ParseResult r = parseCommandLine(
        args({"--metrics-file", "/var/lib/prometheus/node-exporter/qor3.prom", "--headless"}));
    ASSERT_TRUE(r.options.has_value()) << r.output;
    EXPECT_EQ(r.options->metricsFile, "/var/lib/prometheus/node-exporter/qor3.prom");
    // The option takes just the one argument after it, so the "--headless" that follows still sets
    // the mode.
    EXPECT_EQ(r.options->mode, Mode::Headless);
    EXPECT_EQ(parseCommandLine(args({"--metrics-file"})).exitCode, kExitUsage);
}

TEST(CommandLine, HelpAndVersion) {
    const ParseResult help = parseCommandLine(args({"--help"}));
    // Empty options with exit code 0 mean there is nothing to run and nothing went wrong; a
    // mistake also leaves options empty, but with kExitUsage.
    EXPECT_FALSE(help.options.has_value());
    EXPECT_EQ(help.exitCode, 0);
    for (const char* option : {"--root", "--headless", "--once", "--cycles", "--version"})
        EXPECT_NE(help.output.find(option), std::string::npos) << option;

    // These match spacing and a line break exactly, so rewrapping the help text can fail here.
    for (const char* part : {"Exit status:", "  3  --once, --cycles",
                             "qor3 opens its\nstatus window", "--status", "--status-file"})
        EXPECT_NE(help.output.find(part), std::string::npos) << part;

    const ParseResult version = parseCommandLine(args({"--version"}));
    EXPECT_FALSE(version.options.has_value());
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_NE(version.output.find(QOR3_VERSION), std::string::npos) << version.output;
}

TEST(CommandLine, Mistakes) {
    // Conflicting modes, counts that are negative or not numeric, options lacking their value, an
    // unknown option and a stray word all end in the same kind of result.
    for (const auto& a :
         {args({"--once", "--headless"}), args({"--cycles", "2", "--once"}),
          args({"--headless", "--cycles", "1"}), args({"--cycles", "-1"}), args({"--cycles", "x"}),
          args({"--cycles"}), args({"--root"}), args({"--bogus"}), args({"extra"})}) {
        std::string name;
        for (const auto& s : a) name += s + " ";
        SCOPED_TRACE(name);
        const ParseResult r = parseCommandLine(a);
        EXPECT_FALSE(r.options.has_value());
        EXPECT_EQ(r.exitCode, kExitUsage);
        EXPECT_TRUE(r.toStderr);
        EXPECT_TRUE(r.output.starts_with("qor3: ")) << r.output;
    }
}

TEST(CommandLine, CycleCountMistakesSayWhat) {
    // The whole value must be numeric, so "2x" is not read as 2. 99999999999 does not fit a 32-bit
    // int, yet it is reported as out of range, not as "not a number".
    const struct {
        const char* value;
        const char* message;
    } cases[] = {
        {"abc", "qor3: --cycles abc: not a number\n"},
        {"2x", "qor3: --cycles 2x: not a number\n"},
        {"-1", "qor3: --cycles -1: not from 0 to 1000000\n"},
        {"99999999999", "qor3: --cycles 99999999999: not from 0 to 1000000\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        const ParseResult r = parseCommandLine(args({"--cycles", c.value}));
        EXPECT_EQ(r.exitCode, kExitUsage);
        // Only the start is compared, so text may follow the message's first line.
        EXPECT_TRUE(r.output.starts_with(c.message)) << r.output;
    }
    EXPECT_EQ(parseCommandLine(args({"--status", "--once"})).exitCode, kExitUsage);
}

}  // namespace
}  // namespace qor3::app
