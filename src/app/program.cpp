#include "app/program.h"

#include <cerrno>
#include <ctime>
#include <exception>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "app/check.h"
#include "app/cli.h"
#include "app/hangup_notice.h"
#include "app/journal.h"
#include "app/metrics_file.h"
#include "app/relay.h"
#include "app/run_report.h"
#include "app/runner.h"
#include "app/service_notify.h"
#include "app/status_file.h"
#include "db/postgres/engine.h"
#include "db/postgres/server_guard.h"
#include "platform/file_lock.h"
#include "platform/host_files.h"
#include "platform/system.h"

namespace qor3::app {
namespace {

// The platform of a run on this host. Message boxes and event yields pass through relays,
// so that a window can take them over once it exists.
struct HostPlatform {
    // files is built from paths, so paths must stay declared before it: members are initialised in
    // order of declaration.
    HostPlatform(std::filesystem::path root, std::filesystem::path cwd)
        : paths(std::move(root), std::move(cwd)), files(paths) {}
    platform::PathMapper paths;
    platform::HostFileSystem files;
    platform::SocketIcmpEcho icmp;
    RelayMessageBox box;
    RelayEventPump pump;
    platform::SpawnLauncher launcher;
    platform::SystemClock clock;
    // The context works on these very members, so the HostPlatform must outlive it.
    Platform view() { return Platform{paths, files, icmp, box, pump, launcher, clock}; }
};

// The status file: --status-file, else ROOT/C/kelvo/bkp/qor3-status.json.
std::filesystem::path statusFileOf(const Options& options, const platform::PathMapper& paths) {
    if (!options.statusFile.empty()) return options.statusFile;
    return paths.toHost(kDefaultStatusFile);
}

// The clock's wall time in seconds since the epoch.
std::time_t nowSeconds(platform::Clock& clock) { return localSeconds(clock.now()).value_or(0); }

std::string stopReasonOf(const Options& options, const Context& ctx, int status) {
    // A reason recorded during the run wins over the general ones below.
    if (!ctx.run.stopReason.empty()) return ctx.run.stopReason;
    if (options.mode != Mode::Window) return "the run ended";
    return status == kExitUsage ? "no display for the window" : "the window closed";
}

// One qor3 works a root at a time: the one that holds this file in the log folder. The
// kernel drops the lock when the holder ends, however it ends. --check and --status write
// nothing and do not take it.
constexpr const char* kRootLockFile = "C:\\kelvo\\bkp\\qor3.lock";

bool takesRootLock(Mode mode) { return mode != Mode::Check && mode != Mode::Status; }

// The root's lock, held or not; nullptr when the log folder is missing: start-up then
// cannot open its log either, and ends the run naming the log file. Throws FileError when
// the lock file cannot be used.
std::unique_ptr<platform::FileLock> lockRoot(const platform::PathMapper& paths) {
    try {
        return std::make_unique<platform::FileLock>(paths.toHost(kRootLockFile));
    } catch (const platform::FileError& e) {
        if (e.error() == ENOENT || e.error() == ENOTDIR) return nullptr;
        throw;
    }
}

// A run refused before it starts: says why on standard error and in the run log, and touches
// nothing else (the status file is the running one's).
int refuse(HostPlatform& host, const std::string& message, int status) {
    std::cerr << "qor3: " << message << "\n";
    try {
        log::RunLog runLog(host.files, host.clock);
        runLog.open();
        runLog.stamped("- ERRORE avvio: " + message);
    } catch (const std::exception&) {
        // Standard error has said it already.
    }
    return status;
}

// Another qor3 holds the root.
int refuseRun(HostPlatform& host, const platform::FileLock& lock) {
    // Absolute paths, so that the line says the same from any working directory.
    const auto shown = [](const std::filesystem::path& p) {
        std::error_code ec;
        const std::filesystem::path full = std::filesystem::absolute(p, ec);
        std::filesystem::path normal = (ec ? p : full).lexically_normal();
        if (!normal.has_filename() && normal.has_relative_path()) normal = normal.parent_path();
        return normal.string();
    };
    const std::string message =
        "another qor3 (process " + (lock.holder().empty() ? "unknown" : lock.holder()) +
        ") is working on the root " + shown(host.paths.root()) + ": it holds " +
        shown(lock.file()) + "; this one stops without doing anything";
    return refuse(host, message, kExitRootHeld);
}

// The back office on a server: connects on a session of the run's own, refuses a server that
// does not write durably, takes the back office's lock (held by `guard` for the run) and puts
// the session's back office on the server. --check takes no lock and refuses nothing: it
// reports what it finds. Returns 0, or the exit status of a refusal.
int openServer(HostPlatform& host, const Options& options, db::Session& session,
               std::unique_ptr<db::pg::ServerGuard>& guard) {
    const bool check = options.mode == Mode::Check;
    if (const std::string problem = db::pg::conninfoProblem(options.backOffice); !problem.empty())
        return refuse(host, problem + "; this one stops without doing anything", kExitUsage);
    try {
        guard = std::make_unique<db::pg::ServerGuard>(options.backOffice);
        const std::string off = guard->durabilityOff();
        if (!off.empty() && !check)
            return refuse(host,
                          "the back office's server " + guard->server() + " has " + off +
                              " off: a commit it confirms may be lost in a crash; set " + off +
                              " = on (postgresql.conf) before qor3 works on it",
                          kExitStartupEnded);
        if (!check && !guard->lock()) {
            const std::string holder = guard->holder();
            return refuse(host,
                          "another qor3 (" + (holder.empty() ? "unknown" : holder) +
                              ") is working on the back office " + guard->server() +
                              ": it holds its lock on the server; this one stops without doing "
                              "anything",
                          kExitRootHeld);
        }
    } catch (const db::DbError& e) {
        if (!check) return refuse(host, e.what(), kExitStartupEnded);
        guard.reset();  // the check's lines say that it does not open
    }
    session.setBackOfficeServer(db::postgresEngine(options.backOffice),
                                guard ? guard->server() : "the back office's server");
    return 0;
}

int run(const Options& options, int argc, char** argv, WindowEntry window) {
    HostPlatform host(options.root, std::filesystem::current_path());
    if (options.mode == Mode::Status) {
        if (!options.backOffice.empty())
            std::cout << "Back office on the server: "
                      << db::pg::describeConninfo(options.backOffice) << "\n";
        return runStatus(statusFileOf(options, host.paths), nowSeconds(host.clock), std::cout);
    }
    std::unique_ptr<platform::FileLock> rootLock;
    if (takesRootLock(options.mode)) {
        rootLock = lockRoot(host.paths);
        if (rootLock && !rootLock->held()) return refuseRun(host, *rootLock);
    }

    db::Session session(host.paths);
    std::unique_ptr<db::pg::ServerGuard> serverGuard;
    if (!options.backOffice.empty())
        if (const int refused = openServer(host, options, session, serverGuard); refused != 0)
            return refused;

    log::RunLog runLog(host.files, host.clock);
    AppContext ctx(host.view(), runLog, session);
    if (serverGuard && takesRootLock(options.mode))
        ctx.confirmBackOffice = [&serverGuard] { return serverGuard->confirm(); };

    const std::unique_ptr<Journal> journal = Journal::forStandardError();
    ServiceNotifier notifier;
    // The status file keeps the permissions a new file gets under the umask, as the run log.
    RunReport report(journal.get(), notifier,
                     StatusFileTarget{&host.files, statusFileOf(options, host.paths),
                                      platform::createdFileMode()});
    MetricsReport metrics(report, host.files, options.metricsFile, journal.get());
    const bool reports = options.mode != Mode::Check;
    if (reports)
        ctx.observer = options.metricsFile.empty() ? static_cast<RunObserver*>(&report) : &metrics;
    if (options.mode == Mode::Window || options.mode == Mode::Headless) {
        const std::string notice =
            "SIGHUP received: qor3 reads its configuration only at start-up; restart it "
            "(systemctl restart qor3) to re-read it";
        installHangupNotice((journal && journal->prefixes() ? "<4>" : "qor3: ") + notice + "\n");
    }

    int status = kExitOk;
    std::string failure;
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
            case Mode::Status:
                break;
        }
    } catch (const std::exception& e) {
        std::cerr << "qor3: " << e.what() << "\n";
        failure = e.what();
        status = kExitLog;
    }
    try {
        session.closeAll();
    } catch (const std::exception& e) {
        std::cerr << "qor3: " << e.what() << "\n";
    }
    runLog.close();
    if (reports)
        report.stopped(failure.empty() ? stopReasonOf(options, ctx, status) : failure, status);
    return status;
}

}  // namespace

int runProgram(int argc, char** argv, WindowEntry window) {
    const ParseResult parsed = parseCommandLine(std::vector<std::string>(argv, argv + argc));
    if (!parsed.options) {
        (parsed.toStderr ? std::cerr : std::cout) << parsed.output;
        return parsed.exitCode;
    }
    // Tested before anything is built, because run calls the window entry without a check of its
    // own.
    if (parsed.options->mode == Mode::Window && window == nullptr) {
        std::cerr << "qor3: this build has no window; --headless runs without one\n";
        return kExitUsage;
    }
    // Catches what is thrown outside the inner try blocks of run, such as a failure while the
    // platform or the log is being set up.
    try {
        return run(*parsed.options, argc, argv, window);
    } catch (const std::exception& e) {
        std::cerr << "qor3: " << e.what() << "\n";
        return kExitLog;
    }
}

}  // namespace qor3::app
