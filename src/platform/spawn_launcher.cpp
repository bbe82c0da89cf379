// Starting the companion loaders.
//
// Each started child gets a small detached thread that waits for that one process id and
// nothing else. A SIGCHLD handler reaping with waitpid(-1) would also take the exit status
// of children that other code forks and waits for itself, and reaping only on the next
// start would leave the last loader a zombie until then; the waiting thread has neither
// fault and holds no state beyond the id it waits for.

#include <fmt/format.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <system_error>
#include <thread>

#include "platform/platform_error.h"
#include "platform/system.h"

extern char** environ;

namespace qor3::platform {

void SpawnLauncher::start(const std::filesystem::path& executable) {
    // The loaders get no capability of this program: a service granted CAP_NET_RAW for the
    // ping holds it in its ambient set, which every program it starts would inherit. The
    // ambient set counts only when a program is started, so clearing it here leaves this
    // program's own capabilities as they are. (Kernels without ambient sets refuse the call
    // and have nothing to inherit.) Every file this program opens is close-on-exec.
    ::prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_CLEAR_ALL, 0, 0, 0);
    std::string file = executable.string();
    char* argv[] = {file.data(), nullptr};
    pid_t pid = 0;
    int err = ::posix_spawn(&pid, file.c_str(), nullptr, nullptr, argv, environ);
    if (err != 0)
        throw PlatformError(fmt::format("cannot start \"{}\": {}", file, std::strerror(err)));
    try {
        std::thread([pid] {
            int status = 0;
            while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
        }).detach();
    } catch (const std::system_error&) {
        // No thread to spare: the loader runs all the same; its exit status stays unread
        // (a zombie entry) until this program ends. Failing the start would be a lie.
    }
}

}  // namespace qor3::platform
