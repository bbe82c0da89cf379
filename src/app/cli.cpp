#include "app/cli.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <sstream>

#include "platform/paths.h"

namespace qor3::app {

ParseResult parseCommandLine(const std::vector<std::string>& args) {
    CLI::App cli{
        "qor3: moves data between the cash registers and the back office of a store, "
        "on a timer.",
        "qor3"};
    std::string root;
    bool headless = false, once = false, check = false;
    int cycles = -1;
    cli.add_option("--root", root,
                   "Root folder that holds the drive folders (C/...) and the register shares "
                   "(UNC/host/share/...); default $QOR3_ROOT, else " +
                       platform::defaultRoot().string())
        ->type_name("DIR");
    auto* h = cli.add_flag("--headless", headless, "Run the timer-driven cycles without a window");
    auto* o = cli.add_flag("--once", once, "Run start-up and one processing cycle, then exit");
    auto* c = cli.add_option("--cycles", cycles,
                             "Run start-up and N processing cycles back to back, then exit")
                  ->check(CLI::Range(0, 1000000))
                  ->type_name("N");
    auto* k = cli.add_flag("--check", check,
                           "Check the configuration, databases and registers without writing "
                           "anything, then exit (status 0 when all is well)");
    h->excludes(o)->excludes(c)->excludes(k);
    o->excludes(c)->excludes(k);
    c->excludes(k);
    cli.set_version_flag("--version", std::string("qor3 ") + QOR3_VERSION);

    std::vector<std::string> reversed(args.size() > 1 ? args.begin() + 1 : args.end(), args.end());
    std::reverse(reversed.begin(), reversed.end());  // CLI11 takes its arguments last first

    ParseResult result;
    try {
        cli.parse(reversed);
    } catch (const CLI::ParseError& e) {
        std::ostringstream out, err;
        result.exitCode = cli.exit(e, out, err);
        result.output = out.str() + err.str();
        result.toStderr = !err.str().empty();
        return result;
    }

    Options options;
    options.root = root.empty() ? platform::defaultRoot() : std::filesystem::path(root);
    if (check) {
        options.mode = Mode::Check;
    } else if (headless) {
        options.mode = Mode::Headless;
    } else if (once) {
        options.mode = Mode::Cycles;
        options.cycles = 1;
    } else if (cycles >= 0) {
        options.mode = Mode::Cycles;
        options.cycles = cycles;
    }
    result.options = options;
    return result;
}

}  // namespace qor3::app
