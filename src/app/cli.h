#pragma once
// The command line of qor3.
//   qor3 [--root DIR] [--status-file FILE] [--metrics-file FILE]
//        [--headless | --once | --cycles N | --check | --status]
// Without a mode option the program opens its window.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace qor3::app {

enum class Mode {
    Window,    // the window and its timer
    Headless,  // the same timer-driven cycles without a window
    Cycles,    // start-up, then `cycles` processing cycles at once, then exit
    Check,     // report on the configuration, databases and registers, then exit
    Status,    // print the status file of a running program, then exit
};

// Exit statuses of the program.
inline constexpr int kExitOk = 0;            // --once/--cycles: every register worked on was clean
inline constexpr int kExitLog = 1;           // the run log could not be opened or written
inline constexpr int kExitUsage = 2;         // a command-line mistake; no window possible
inline constexpr int kExitChainFailed = 3;   // --once/--cycles: a register's chain failed
inline constexpr int kExitStartupEnded = 4;  // --once/--cycles: start-up ended early
inline constexpr int kExitNoIcmp = 5;        // --once/--cycles: this user may not send ICMP
inline constexpr int kExitRootHeld = 6;      // another qor3 holds the root (its lock file)

struct Options {
    Mode mode = Mode::Window;
    int cycles = 0;
    std::filesystem::path root;         // --root, else $QOR3_ROOT, else the default root
    std::filesystem::path statusFile;   // --status-file; empty: ROOT/C/kelvo/bkp/qor3-status.json
    std::filesystem::path metricsFile;  // --metrics-file; empty: none
    // --back-office, else $QOR3_BACK_OFFICE: the back office on a PostgreSQL server (libpq's
    // connection string); empty: in its three files. Never logged or shown.
    std::string backOffice;
};

struct ParseResult {
    std::optional<Options> options;  // empty: exit with `exitCode` (help, version, a mistake)
    int exitCode = 0;
    std::string output;  // what to print before exiting (help, version, error)
    bool toStderr = false;
};

ParseResult parseCommandLine(const std::vector<std::string>& args);  // args[0] is the program

}  // namespace qor3::app
