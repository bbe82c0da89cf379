// qor3-pg-proxy: a loopback proxy in front of a PostgreSQL server's unix socket, for the
// tests and benchmarks of the PostgreSQL back office (see options.h and proxy.h).
//
// Prints "ready" on standard output once it listens; stops on SIGTERM or SIGINT.
// Exit status: 0 stopped by a signal; 1 could not listen, open its files or go on;
// 2 a mistake on the command line (a refused listen address among them).

#include <signal.h>
#include <sys/signalfd.h>

#include <cstdio>
#include <iostream>

#include "options.h"
#include "proxy.h"

namespace {

constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

}  // namespace

int main(int argc, char** argv) {
    using namespace qor3::pgproxy;
    ParseResult parsed;
    try {
        parsed = parseOptions(std::vector<std::string>(argv + 1, argv + argc));
    } catch (const UsageError& e) {
        std::cerr << "qor3-pg-proxy: " << e.what() << "\nqor3-pg-proxy: see --help\n";
        return kExitUsage;
    }
    if (!parsed.options) {
        std::cout << parsed.help;
        return 0;
    }
    // The stop signals are read from a descriptor in the proxy's poll, never handled
    // asynchronously.
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTERM);
    sigaddset(&stop, SIGINT);
    sigprocmask(SIG_BLOCK, &stop, nullptr);
    const Fd stopFd(::signalfd(-1, &stop, SFD_CLOEXEC));
    try {
        if (!stopFd) throw ProxyError(systemError("signalfd"));
        Proxy proxy(*parsed.options);
        std::cout << "ready" << std::endl;
        proxy.run(stopFd.get());
    } catch (const ProxyError& e) {
        std::cerr << "qor3-pg-proxy: " << e.what() << "\n";
        return kExitFailed;
    }
    return 0;
}
