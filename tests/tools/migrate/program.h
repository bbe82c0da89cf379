#pragma once
// Runs a built program (qor3, qor3-migrate) or a tool (mdb-export) and collects its exit
// status and output, as an operator's script would.

#include <filesystem>
#include <string>
#include <vector>

#include "fixtures/child_process.h"

namespace qor3::migrate::testing {

struct Ran {
    int status = -1;
    std::string out, err;
};

inline std::filesystem::path builtProgram(const std::string& name) {
    return std::filesystem::path(QOR3_BUILD_DIR) / name;
}

// Runs `args` (args[0] a path, or a name looked up in PATH) in `dir` (the current one when
// empty); standard output and error go through files under `scratch`.
inline Ran runProgram(std::vector<std::string> args, const std::filesystem::path& scratch,
                      const std::filesystem::path& dir = {}) {
    qor3::testing::ChildOptions options;
    options.out = scratch / "program.out";
    options.err = scratch / "program.err";
    options.dir = dir;
    Ran ran;
    ran.status = qor3::testing::runChild(std::move(args), options, 6000);
    ran.out = qor3::testing::fileText(options.out);
    ran.err = qor3::testing::fileText(options.err);
    return ran;
}

}  // namespace qor3::migrate::testing
