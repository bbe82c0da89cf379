#pragma once
// The command line of qor3.
//   qor3 [--root DIR] [--headless | --once | --cycles N | --check]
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
};

struct Options {
    Mode mode = Mode::Window;
    int cycles = 0;
    std::filesystem::path root;  // --root, else $QOR3_ROOT, else the default root
};

struct ParseResult {
    std::optional<Options> options;  // empty: exit with `exitCode` (help, version, a mistake)
    int exitCode = 0;
    std::string output;  // what to print before exiting (help, version, error)
    bool toStderr = false;
};

ParseResult parseCommandLine(const std::vector<std::string>& args);  // args[0] is the program

}  // namespace qor3::app
