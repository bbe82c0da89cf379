#pragma once
// Runs qor3-pg-proxy for a test: started, waited for until it says "ready", stopped with
// SIGTERM (its exit status tells whether it stopped cleanly).

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

extern char** environ;

namespace qor3::pgproxy::testing {

class ProxyProcess {
  public:
    struct Ended {
        int status = -1;  // the exit status; 128 + the signal when one ended it
        std::string out, err;
    };

    // Starts `exe` with `args` and waits until it prints "ready". Throws std::runtime_error
    // (with what it wrote on standard error) when it ends or says nothing for 10 s.
    ProxyProcess(const std::filesystem::path& exe, const std::vector<std::string>& args) {
        start(exe, args);
        std::string said;
        if (!readUntil(said, "ready\n")) {
            ::kill(pid_, SIGTERM);  // when it hangs silent
            const Ended ended = wait();
            throw std::runtime_error("qor3-pg-proxy did not start (status " +
                                     std::to_string(ended.status) + "): " + ended.err);
        }
    }
    ProxyProcess(const ProxyProcess&) = delete;
    ProxyProcess& operator=(const ProxyProcess&) = delete;
    ~ProxyProcess() {
        if (pid_ > 0) stop();
    }

    // SIGTERM, then its end.
    Ended stop() {
        ::kill(pid_, SIGTERM);
        return wait();
    }

    // Runs `exe` with `args` to its end (a refused command line, say); it is stopped if
    // it says "ready" instead.
    static Ended run(const std::filesystem::path& exe, const std::vector<std::string>& args) {
        ProxyProcess p;
        p.start(exe, args);
        std::string said;
        if (p.readUntil(said, "ready\n")) {
            Ended ended = p.stop();
            ended.out = said + ended.out;
            return ended;
        }
        ::kill(p.pid_, SIGTERM);  // when it hangs silent
        Ended ended = p.wait();
        ended.out = said + ended.out;
        return ended;
    }

  private:
    ProxyProcess() = default;

    void start(const std::filesystem::path& exe, const std::vector<std::string>& args) {
        int out[2], err[2];
        if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0)
            throw std::runtime_error("pipe");
        std::vector<std::string> all{exe.string()};
        all.insert(all.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (auto& a : all) argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
        const int rc = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        ::close(err[1]);
        out_ = out[0];
        err_ = err[0];
        if (rc != 0) {
            pid_ = -1;
            throw std::runtime_error("cannot start " + exe.string());
        }
    }

    // Reads standard output into `said` until it ends with `line`; false on its end or
    // after 10 s of silence.
    bool readUntil(std::string& said, const std::string& line) {
        while (said.size() < line.size() ||
               said.compare(said.size() - line.size(), line.size(), line) != 0) {
            pollfd p{out_, POLLIN, 0};
            if (::poll(&p, 1, 10000) <= 0) return false;
            char c = 0;
            if (::read(out_, &c, 1) != 1) return false;
            said += c;
        }
        return true;
    }

    static std::string drain(int fd) {
        std::string text;
        char buffer[4096];
        for (ssize_t n; (n = ::read(fd, buffer, sizeof(buffer))) > 0;) text.append(buffer, n);
        ::close(fd);
        return text;
    }

    Ended wait() {
        Ended ended;
        ended.out = drain(out_);
        ended.err = drain(err_);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
        ended.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return ended;
    }

    pid_t pid_ = -1;
    int out_ = -1, err_ = -1;
};

}  // namespace qor3::pgproxy::testing
