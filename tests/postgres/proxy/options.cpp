/*
 * Turns the proxy's arguments into an Options value, or into the help text. CLI11 checks names,
 * required options and numeric ranges; the helpers here then check what it cannot: the listen
 * address, the port numbers and the length of socket paths. Mistakes found on either path leave as
 * UsageError.
 */
#include "options.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <charconv>
#include <sstream>

namespace qor3::pgproxy {
namespace {

constexpr int kMaxDelayMs = 60000;
// The longest path a unix socket address holds (sun_path, less its NUL).
constexpr std::size_t kMaxSocketPath = 107;

// from_chars stops at the first character that is no digit, so "54x" fails on ptr != end, while a
// leading blank or sign fails in ec. "65536" parses and is refused by the range check.
std::uint16_t portNumber(const std::string& text, const std::string& what) {
    unsigned port = 0;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, port);
    if (text.empty() || ec != std::errc() || ptr != end || port < 1 || port > 65535)
        throw UsageError(what + ": " + text + " is not a port from 1 to 65535");
    return static_cast<std::uint16_t>(port);
}

// Counts bytes, not characters, and runs while the command line is read, so an overlong path is a
// usage mistake and not a later socket failure.
void checkSocketPath(const std::filesystem::path& path, const std::string& what) {
    if (path.string().size() > kMaxSocketPath)
        throw UsageError(what + ": " + path.string() +
                         " is longer than a unix socket path may be (" +
                         std::to_string(kMaxSocketPath) + " bytes)");
}

}  // namespace

ListenAddress parseListenAddress(const std::string& value) {
    ListenAddress address;
    // The slash is looked for first, so a path may contain a colon. A bare file name has no slash
    // and is refused; "./proxy.sock" is accepted.
    if (value.find('/') != std::string::npos) {
        address.unixPath = value;
        checkSocketPath(address.unixPath, "--listen");
        return address;
    }
    // The last colon splits host from port: "[::1]:5432" gives the host "[::1]", which is refused.
    // The host is compared as text and never resolved, so "localhost" is refused too.
    const auto colon = value.rfind(':');
    const std::string host = colon == std::string::npos ? value : value.substr(0, colon);
    if (colon == std::string::npos || host != "127.0.0.1")
        throw UsageError("--listen " + value +
                         ": refused; the proxy listens on a unix socket path or on "
                         "127.0.0.1:PORT only");
    address.tcpPort = portNumber(value.substr(colon + 1), "--listen");
    return address;
}

ParseResult parseOptions(const std::vector<std::string>& args) {
    CLI::App cli{
        "qor3-pg-proxy: forwards PostgreSQL connections to a server's unix socket, adding "
        "delays and faults for tests.",
        "qor3-pg-proxy"};
    cli.footer(
        "Prints \"ready\" on standard output once it listens; stops on SIGTERM or SIGINT,\n"
        "passing on first what it has read.\n"
        "\n"
        "Exit status:\n"
        "  0  stopped by SIGTERM or SIGINT (or --help)\n"
        "  1  could not listen (the path exists, the port is taken), open --log or --count,\n"
        "     or go on\n"
        "  2  a mistake on the command line, a refused listen address among them\n");
    std::string listen, serverDir, serverPort = "5432", drop = "never";
    int delayMs = 0;
    std::int64_t cutAt = 0;  // signed, so that a negative number is refused, not wrapped
    Options options;
    cli.add_option("--listen", listen,
                   "A unix socket path (a value with a '/'), or 127.0.0.1:PORT; no other address")
        ->type_name("PATH|127.0.0.1:PORT")
        ->required();
    cli.add_option("--server-dir", serverDir,
                   "The server's socket directory: connections go to DIR/.s.PGSQL.PORT")
        ->type_name("DIR")
        ->required();
    // Read as text so that portNumber() applies the same rules as for --listen.
    cli.add_option("--server-port", serverPort, "The server's port (its socket's name); 5432")
        ->type_name("PORT");
    cli.add_option("--delay-ms", delayMs,
                   "Hold every batch of bytes read, either way, N ms before passing it on")
        ->type_name("N")
        ->check(CLI::Range(0, kMaxDelayMs));
    // The flag alone means "once"; "all" has to be joined to it with '='. "never" is not accepted
    // as a value: it is what the variable keeps when the flag is absent.
    cli.add_flag("--drop-commit-reply{once}", drop,
                 "Forward a COMMIT, swallow the server's answer and close the client's "
                 "connection: the first COMMIT of the run (once) or every one (all)")
        ->type_name("once|all")
        ->check(CLI::IsMember({"once", "all"}));
    // The range starts at 1 because 0 is the stored value for no cut at all.
    cli.add_option("--cut-at", cutAt,
                   "Close both sides of the connection that sends the N-th frontend message "
                   "of the run (counted over all connections, from 1), instead of forwarding it")
        ->type_name("N")
        ->check(CLI::Range(std::int64_t{1}, std::numeric_limits<std::int64_t>::max()));
    cli.add_option("--log", options.logFile, "Write a line for each frontend message to FILE")
        ->type_name("FILE");
    cli.add_option("--count", options.countFile,
                   "Keep the run's totals of frontend messages and round trips in FILE")
        ->type_name("FILE");

    std::vector<std::string> reversed(args.rbegin(), args.rend());  // CLI11 takes them last first
    try {
        cli.parse(reversed);
    } catch (const CLI::Success& e) {  // --help
        // CLI::Success derives from CLI::ParseError, so it has to be caught first or --help would
        // end as a usage mistake. The text goes to a string for the caller to print.
        std::ostringstream out, err;
        cli.exit(e, out, err);
        return {std::nullopt, out.str()};
    } catch (const CLI::ParseError& e) {
        throw UsageError(e.what());
    }

    options.listen = parseListenAddress(listen);
    // "/tmp/pg" and "5433" give "/tmp/pg/.s.PGSQL.5433". The port is written back from its number,
    // so "05432" names the same socket as "5432".
    options.serverSocket = std::filesystem::path(serverDir) /
                           (".s.PGSQL." + std::to_string(portNumber(serverPort, "--server-port")));
    checkSocketPath(options.serverSocket, "--server-dir");
    options.delayMs = delayMs;
    // The value is 0 when the option is absent and at least 1 otherwise, so the cast cannot wrap.
    options.cutAt = static_cast<std::uint64_t>(cutAt);
    options.dropCommitReply = drop == "all"    ? DropCommitReply::All
                              : drop == "once" ? DropCommitReply::Once
                                               : DropCommitReply::Never;
    return {options, {}};
}

}  // namespace qor3::pgproxy
