#include "bench_store.h"

#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <stdexcept>

#include "cpu_time.h"
#include "fixtures/fakes.h"
#include "log/run_log.h"
#include "platform/host_files.h"
#include "platform/system.h"
#include "stages/receipts/receipt_import.h"

extern char** environ;

namespace qor3::bench {

namespace fs = std::filesystem;

TempRoot::TempRoot() {
    std::string pattern = (fs::temp_directory_path() / "qor3-bench-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp " + pattern);
    path = pattern;
}

TempRoot::~TempRoot() {
    std::error_code ec;
    fs::remove_all(path, ec);
}

std::string runProgram(const std::vector<std::string>& argv) {
    const fs::path out =
        fs::temp_directory_path() / ("qor3-bench-out-" + std::to_string(::getpid()));
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, argv[0].c_str(), &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) throw std::runtime_error("cannot start " + argv[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    std::string text;
    if (std::FILE* f = std::fopen(out.c_str(), "rbe")) {
        char buf[4096];
        for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) text.append(buf, n);
        std::fclose(f);
    }
    fs::remove(out);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error(argv[0] + " failed: " + text);
    return text;
}

std::string registerPath(int i) {
    return "\\\\127.0.0." + std::to_string(i) + "\\cassa\\archivi\\cassa.mdb";
}

Timing timeImport(const fs::path& root, int registers) {
    platform::PathMapper paths(root, root / "C");
    platform::HostFileSystem files(paths);
    platform::SystemClock clock;
    testing::FakeIcmp icmp;  // every register answers; nothing is sent
    testing::FakeMessageBox box;
    testing::FakeEventPump pump;
    testing::FakeLauncher launcher;
    log::RunLog runLog(files, clock);
    const std::string fileLog = runLog.open();
    db::Session session(paths);
    session.setBackOffice("C:\\kelvo\\dati.mdb", "C:\\kelvo\\vendite.mdb", "C:\\kelvo\\fidel.mdb");
    Context ctx(Platform{paths, files, icmp, box, pump, launcher, clock}, runLog, session);
    ctx.g.mainDbPath = "C:\\kelvo\\dati.mdb";
    ctx.g.salesDbPath = "C:\\kelvo\\vendite.mdb";
    ctx.g.loyaltyDbPath = "C:\\kelvo\\fidel.mdb";
    ctx.g.companyCode = 1;
    ctx.g.registerCount = registers;
    ctx.g.logFile = fileLog;
    for (int i = 1; i <= registers; ++i) ctx.run.registerPaths[i] = registerPath(i);

    const auto start = std::chrono::steady_clock::now();
    const double cpu0 = cpuSeconds();
    for (int i = 1; i <= registers; ++i) {
        (void)importReceipts(ctx, static_cast<std::int16_t>(i));
        session.close(registerPath(i));
    }
    session.closeAll();
    Timing t;
    t.cpu = cpuSeconds() - cpu0;
    t.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    for (int i = 1; i <= registers; ++i) t.lines += ctx.run.status[i].linesToday;
    return t;
}

}  // namespace qor3::bench
