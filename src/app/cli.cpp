/*
 * Turns the argument list into either the Options to run with or a text and exit status to leave
 * with. parseCommandLine declares the options to CLI11, lets it parse, then maps the raw values
 * onto one Mode. Mistakes found by CLI11 and by cycleCount both go through mistake, so they share
 * one form and exit status 2. Nothing is printed here and the process is not ended: when
 * ParseResult.options is empty, that is left to the caller.
 */
#include "app/cli.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <charconv>
#include <sstream>

#include "platform/paths.h"

namespace qor3::app {
namespace {

// Inclusive: 1000000 is accepted and 1000001 refused.
constexpr int kMaxCycles = 1000000;

// Shown by --help after the options. The numbers are written out by hand, so a change to the kExit
// constants in cli.h has to be made here too.
const char* const kFooter =
    "With no mode option (--headless, --once, --cycles, --check, --status) qor3 opens its\n"
    "status window: no option is needed for the window, and none of those opens it.\n"
    "\n"
    "Exit status:\n"
    "  0  a normal end; --check: all is well; --status: every register synced in 5 minutes\n"
    "  1  the run log could not be opened or written; --check: a problem was found;\n"
    "     --status: a register has not synced in 5 minutes, or start-up ended early\n"
    "  2  a mistake on the command line; no display for the window; --status: no status\n"
    "     file, or its last cycle is more than 2 minutes old (the program is not cycling)\n"
    "  3  --once, --cycles: a register's chain failed in the last cycle\n"
    "  4  --once, --cycles: start-up ended early (a database or record missing), so\n"
    "     nothing was processed\n"
    "  5  --once, --cycles: this user may not send ICMP echo requests (ping), so no\n"
    "     register could answer\n"
    "  6  another qor3 works this root (it holds C/kelvo/bkp/qor3.lock), or this back office\n"
    "     on its server (it holds the server's lock); nothing was done\n"
    "  With --once and --cycles, 0 means every register worked on was clean.\n";

// options stays empty, which is what tells the caller to exit instead of run.
ParseResult mistake(const std::string& what) {
    ParseResult r;
    r.exitCode = kExitUsage;
    r.output = "qor3: " + what + "\nqor3: see qor3 --help\n";
    r.toStderr = true;
    return r;
}

// --cycles N: a whole number from 0 to kMaxCycles.
std::optional<int> cycleCount(const std::string& text, std::string& why) {
    int n = 0;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, n);
    // from_chars takes no leading blank or plus sign and stops at the first character that does
    // not fit, so "5x" leaves ptr short of end and is no number. A value too large for int still
    // moves ptr past all its digits: "99999999999" gets through this test and is given the range
    // message below, as "-1" is.
    if (text.empty() || ec == std::errc::invalid_argument || ptr != end) {
        why = "--cycles " + text + ": not a number";
        return std::nullopt;
    }
    if (ec == std::errc::result_out_of_range || n < 0 || n > kMaxCycles) {
        why = "--cycles " + text + ": not from 0 to " + std::to_string(kMaxCycles);
        return std::nullopt;
    }
    return n;
}

}  // namespace

ParseResult parseCommandLine(const std::vector<std::string>& args) {
    CLI::App cli{
        "qor3: moves data between the cash registers and the back office of a store, "
        "on a timer.",
        "qor3"};
    cli.footer(kFooter);
    // cycles is taken as text, so that cycleCount and not CLI11 judges the number.
    std::string root, statusFile, metricsFile, cycles, backOffice;
    bool headless = false, once = false, check = false, status = false;
    cli.add_option("--root", root,
                   "Root folder that holds the drive folders (C/...) and the register shares "
                   "(UNC/host/share/...); default $QOR3_ROOT, else " +
                       platform::defaultRoot().string())
        ->type_name("DIR");
    cli.add_option("--status-file", statusFile,
                   "The status file written after each cycle and read by --status; default "
                   "ROOT/C/kelvo/bkp/qor3-status.json")
        ->type_name("FILE");
    cli.add_option("--metrics-file", metricsFile,
                   "Write the state of the run in the Prometheus text format to FILE after "
                   "each cycle (for the node exporter's textfile collector); default none")
        ->type_name("FILE");
    // CLI11 reads the environment variable only when the option is not on the command line.
    cli.add_option("--back-office", backOffice,
                   "The back office on a PostgreSQL server: libpq's connection string, e.g. "
                   "service=qor3 (host, port and password from libpq's service and password "
                   "files); default $QOR3_BACK_OFFICE, else the files dati.mdb, vendite.mdb and "
                   "fidel.mdb")
        ->type_name("CONNINFO")
        ->envname("QOR3_BACK_OFFICE");
    auto* h = cli.add_flag("--headless", headless, "Run the timer-driven cycles without a window");
    auto* o = cli.add_flag("--once", once, "Run start-up and one processing cycle, then exit");
    auto* c = cli.add_option("--cycles", cycles,
                             "Run start-up and N processing cycles back to back, then exit")
                  ->type_name("N");
    auto* k = cli.add_flag("--check", check,
                           "Check the configuration, databases and registers without writing "
                           "anything, then exit (status 0 when all is well)");
    auto* s = cli.add_flag("--status", status,
                           "Print the status file of the running program as a table, then exit "
                           "(status 0, 1 or 2, below)");
    // CLI11 records an exclusion on both options, so each pair is named once; two modes together
    // are a parse error.
    h->excludes(o)->excludes(c)->excludes(k)->excludes(s);
    o->excludes(c)->excludes(k)->excludes(s);
    c->excludes(k)->excludes(s);
    k->excludes(s);
    cli.set_version_flag("--version", std::string("qor3 ") + QOR3_VERSION);

    // Leaves out the program name; an empty args gives an empty range instead of stepping past its
    // end.
    std::vector<std::string> reversed(args.size() > 1 ? args.begin() + 1 : args.end(), args.end());
    std::reverse(reversed.begin(), reversed.end());  // CLI11 takes its arguments last first

    ParseResult result;
    // Success derives from ParseError, so it has to be caught first, or --help would come out as a
    // mistake with status 2.
    try {
        cli.parse(reversed);
    } catch (const CLI::Success& e) {  // --help, --version
        std::ostringstream out, err;
        result.exitCode = cli.exit(e, out, err);
        result.output = out.str() + err.str();
        result.toStderr = !err.str().empty();
        return result;
    } catch (const CLI::ParseError& e) {
        return mistake(e.what());
    }

    Options options;
    options.root = root.empty() ? platform::defaultRoot() : std::filesystem::path(root);
    options.statusFile = statusFile;
    options.metricsFile = metricsFile;
    options.backOffice = backOffice;
    // At most one mode option gets this far, so the order of these tests decides nothing; with
    // none, mode stays Window.
    if (check) {
        options.mode = Mode::Check;
    } else if (status) {
        options.mode = Mode::Status;
    } else if (headless) {
        options.mode = Mode::Headless;
    } else if (once) {
        options.mode = Mode::Cycles;
        options.cycles = 1;
    } else if (c->count() > 0) {
        // count() tells a given option from an absent one, so "--cycles 0" comes here and asks for
        // start-up with no cycle.
        std::string why;
        const std::optional<int> n = cycleCount(cycles, why);
        if (!n) return mistake(why);
        options.mode = Mode::Cycles;
        options.cycles = *n;
    }
    result.options = options;
    return result;
}

}  // namespace qor3::app
