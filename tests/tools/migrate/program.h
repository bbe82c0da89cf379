#pragma once
// Runs a built program (qor3, qor3-migrate) or a tool (mdb-export) and collects its exit
// status and output, as an operator's script would.

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

extern char** environ;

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
    const std::string outFile = (scratch / "program.out").string();
    const std::string errFile = (scratch / "program.err").string();
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outFile.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errFile.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (!dir.empty()) posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
    pid_t pid = -1;
    Ran ran;
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0) {
        int status = 0;
        ::waitpid(pid, &status, 0);
        ran.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    posix_spawn_file_actions_destroy(&actions);
    auto slurp = [](const std::string& f) {
        std::ifstream in(f, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    ran.out = slurp(outFile);
    ran.err = slurp(errFile);
    return ran;
}

}  // namespace qor3::migrate::testing
