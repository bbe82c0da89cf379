#include "app/program.h"

#include <exception>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "app/check.h"
#include "app/cli.h"
#include "app/relay.h"
#include "app/runner.h"
#include "platform/system.h"

namespace qor3::app {
namespace {

// The platform of a run on this host. Message boxes and event yields pass through relays,
// so that a window can take them over once it exists.
struct HostPlatform {
    HostPlatform(std::filesystem::path root, std::filesystem::path cwd)
        : paths(std::move(root), std::move(cwd)) {}
    platform::PathMapper paths;
    platform::SocketIcmpEcho icmp;
    RelayMessageBox box;
    RelayEventPump pump;
    platform::SpawnLauncher launcher;
    platform::SystemClock clock;
    Platform view() { return Platform{paths, icmp, box, pump, launcher, clock}; }
};

int run(const Options& options, int argc, char** argv, WindowEntry window) {
    HostPlatform host(options.root, std::filesystem::current_path());
    log::RunLog runLog(host.paths, host.clock);
    db::Session session(host.paths);
    Context ctx(host.view(), runLog, session);

    int status = 0;
    try {
        switch (options.mode) {
            case Mode::Window:
                status = window(ctx, argc, argv);
                break;
            case Mode::Headless:
                status = runHeadless(ctx);
                break;
            case Mode::Cycles:
                status = runCycles(ctx, options.cycles);
                break;
            case Mode::Check:
                status = runCheck(ctx, std::cout);
                break;
        }
    } catch (const std::exception& e) {
        std::cerr << "qor3: " << e.what() << "\n";
        status = 1;
    }
    try {
        session.closeAll();
    } catch (const std::exception& e) {
        std::cerr << "qor3: " << e.what() << "\n";
    }
    runLog.close();
    return status;
}

}  // namespace

int runProgram(int argc, char** argv, WindowEntry window) {
    const ParseResult parsed = parseCommandLine(std::vector<std::string>(argv, argv + argc));
    if (!parsed.options) {
        (parsed.toStderr ? std::cerr : std::cout) << parsed.output;
        return parsed.exitCode;
    }
    if (parsed.options->mode == Mode::Window && window == nullptr) {
        std::cerr << "qor3: this build has no window; --headless runs without one\n";
        return 2;
    }
    try {
        return run(*parsed.options, argc, argv, window);
    } catch (const std::exception& e) {
        std::cerr << "qor3: " << e.what() << "\n";
        return 1;
    }
}

}  // namespace qor3::app
