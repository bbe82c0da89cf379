/*
 * Runs the program's register work and a separate floor program on copies of one store, times both
 * and checks that they leave equal results. BenchRun builds the context that timeImport and
 * timeArticleStage drive through its time(), which calls a callable per register and closes the
 * databases inside the measured span. timeFloor starts another process through runProgram and
 * parses the line it prints. comparePairs takes both sides as callables, gives each a fresh copy
 * of the master, and keeps a pair's timings only when stores and record counts match.
 */
#include "bench_store.h"

#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>
#include <stdexcept>

#include "app/register_chain.h"
#include "app/register_report.h"
#include "cpu_time.h"
#include "fixtures/fakes.h"
#include "log/run_log.h"
#include "platform/host_files.h"
#include "platform/system.h"
#include "registers/registers.h"
#include "stages/articles/article_stage.h"
#include "store_compare.h"

extern char** environ;

namespace qor3::bench {

namespace fs = std::filesystem;

TempRoot::TempRoot() {
    // mkdtemp overwrites the six X's in this buffer with the name it chose, so the string must be
    // writable and the path is taken from it only after the call.
    std::string pattern = (fs::temp_directory_path() / "qor3-bench-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp " + pattern);
    path = pattern;
}

TempRoot::~TempRoot() {
    // With an error code, remove_all reports a failed removal here instead of throwing out of the
    // destructor.
    std::error_code ec;
    fs::remove_all(path, ec);
}

std::string runProgram(const std::vector<std::string>& argv) {
    // The name depends only on the process id, so calls within one process must follow one
    // another; two at once would write the same file.
    const fs::path out =
        fs::temp_directory_path() / ("qor3-bench-out-" + std::to_string(::getpid()));
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Only descriptor 1 is redirected, so the child's error output still goes where this process
    // sends its own. A file, unlike a pipe, cannot fill up and block the child while the parent
    // waits for it to exit.
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<char*> args;
    // The pointers borrow from argv, which outlives the spawn; the closing null marks the end of
    // the list.
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    // posix_spawn does not search PATH, so argv[0] must be a usable path. It returns the error
    // number itself, hence the test on rc and not on errno.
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
    // A child ended by a signal counts as failed too. The output file is already gone by now, so
    // throwing leaves nothing behind.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error(argv[0] + " failed: " + text);
    return text;
}

std::string registerPath(int i) {
    return "\\\\127.0.0." + std::to_string(i) + "\\cassa\\archivi\\cassa.mdb";
}

namespace {

// The run context of a benchmark: the store under `root` with its registers 1..registers,
// fakes for what is not the work (every register answers; nothing is sent or started).
struct BenchRun {
    BenchRun(const fs::path& root, int registers, std::shared_ptr<db::Engine> server = {})
        : paths(root, root / "C"),
          files(paths),
          runLog(files, clock),
          session(paths),
          ctx(Platform{paths, files, icmp, box, pump, launcher, clock}, runLog, session) {
        const std::string fileLog = runLog.open();
        session.setBackOffice("C:\\kelvo\\dati.mdb", "C:\\kelvo\\vendite.mdb",
                              "C:\\kelvo\\fidel.mdb");
        // A null server leaves the file back office set just above in use.
        if (server) session.setBackOfficeServer(std::move(server), "bench");
        ctx.settings.mainDbPath = "C:\\kelvo\\dati.mdb";
        ctx.settings.salesDbPath = "C:\\kelvo\\vendite.mdb";
        ctx.settings.loyaltyDbPath = "C:\\kelvo\\fidel.mdb";
        ctx.settings.companyCode = 1;
        ctx.settings.registerCount = registers;
        ctx.settings.logFile = fileLog;
        ctx.run.takeOverFlag = "1";
        // One more flag than registers, since numbering starts at 1: 5 registers give indexes 0 to
        // 5.
        ctx.run.registerWorked.assign(static_cast<std::size_t>(registers) + 1, false);
        for (int i = 1; i <= registers; ++i) ctx.run.registerPaths[i] = registerPath(i);
    }

    // Times `turn` run for each register in turn, its database closed after it.
    template <class Turn>
    Timing time(int registers, Turn&& turn) {
        const auto start = std::chrono::steady_clock::now();
        const double cpu0 = cpuSeconds();
        for (int i = 1; i <= registers; ++i) {
            turn(static_cast<std::int16_t>(i));
            session.close(registerPath(i));
        }
        // Closing happens before the clocks are read, so work done on close counts towards the
        // timing.
        session.closeAll();
        Timing t;
        t.cpu = cpuSeconds() - cpu0;
        t.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        return t;
    }

    // Members are initialised in this order, whatever the constructor's list says: files needs
    // paths, runLog needs files and clock, and ctx takes them all, so it stays last.
    platform::PathMapper paths;
    platform::HostFileSystem files;
    platform::SystemClock clock;
    testing::FakeIcmp icmp;
    testing::FakeMessageBox box;
    testing::FakeEventPump pump;
    testing::FakeLauncher launcher;
    log::RunLog runLog;
    db::Session session;
    Context ctx;
};

}  // namespace

Timing timeImport(const fs::path& root, int registers, std::shared_ptr<db::Engine> server) {
    BenchRun r(root, registers, std::move(server));
    Timing t = r.time(registers, [&](std::int16_t i) { (void)runReceiptSteps(r.ctx, i); });
    // Counted after the clocks have stopped, from the status the import left for each register.
    for (int i = 1; i <= registers; ++i) t.records += r.ctx.run.status[i].linesToday;
    t.peakKb = peakMemoryKb();
    return t;
}

Timing timeArticleStage(const fs::path& root, int registers) {
    BenchRun r(root, registers);
    Timing t = r.time(registers, [&](std::int16_t i) {
        // The article stage's steps of the chain, without the loader and the customer stage.
        Turn turn = turnOf(r.ctx, i);
        const BackOffice office = r.ctx.backOffice();
        ArticleWalk walk = openArticleWalk(office, registerDatabasePath(office, i));
        // Returning here ends only this register's turn; time() still closes its database and goes
        // on to the next.
        if (!registerAnswers(r.ctx, turn.path, i)) return;
        TurnOutput out(r.ctx, turn);
        (void)importArticles(office, r.ctx.log, r.ctx.platform.clock, out, turn, walk);
    });
    for (int i = 1; i <= registers; ++i) t.records += r.ctx.run.status[i].barcodesToday;
    return t;
}

Timing timeFloor(const std::string& exe, const fs::path& root, int registers) {
    const std::string out = runProgram({exe, root.string(), std::to_string(registers)});
    Timing t;
    char what[32] = {};
    // All four conversions must succeed. For "floor: 2.0 s wall, 1.5 s cpu, 300 lines, peak memory
    // 900 kB" the last one reads "lines," and serves only as a check of the format; its width of
    // 31 leaves room for the terminator.
    if (std::sscanf(out.c_str(), "floor: %lf s wall, %lf s cpu, %ld %31s", &t.wall, &t.cpu,
                    &t.records, what) != 4)
        throw std::runtime_error("unexpected floor output: " + out);
    // The label is 14 characters long, so stol starts at the number and stops at " kB". Without
    // the label peakKb stays 0.
    if (const auto at = out.find(", peak memory "); at != std::string::npos)
        t.peakKb = std::stol(out.substr(at + 14));
    return t;
}

void freshCopy(const fs::path& master, const fs::path& to) {
    // Clearing the target first keeps files of an earlier run out of the copy. The parent folder
    // must exist, as copy creates only the last level.
    fs::remove_all(to);
    fs::copy(master, to, fs::copy_options::recursive);
}

// Sorts its own copy, so the caller's order survives. {4, 1, 3, 2} gives 2.5, and an empty list
// gives 0.
double median(std::vector<double> x) {
    std::sort(x.begin(), x.end());
    const std::size_t n = x.size();
    return n == 0 ? 0 : n % 2 ? x[n / 2] : (x[n / 2 - 1] + x[n / 2]) / 2;
}

bool comparePairs(const Pairing& pairing, const fs::path& master, const fs::path& scratch,
                  const fs::path& endState) {
    struct Side {
        std::vector<double> wall, cpu;
    } program, floor;
    std::vector<double> wallRatio, cpuRatio;
    long records = 0, rowsCompared = 0;
    const char* name = pairing.name.c_str();
    const char* noun = pairing.records.c_str();
    const fs::path a = scratch / "program", b = scratch / "floor";
    for (int k = 0; k < pairing.pairs; ++k) {
        freshCopy(master, a);
        const Timing p = pairing.program(a);
        freshCopy(master, b);
        const Timing f = pairing.floor(b);
        const StoreComparison c = compareStores(a, b);
        // Stores are kept for the last pair or for the first that differs, before the early return
        // below, so a mismatch can be examined afterwards.
        if (!pairing.keep.empty() && (k + 1 == pairing.pairs || !c.same())) {
            std::string folder = pairing.name;
            std::replace(folder.begin(), folder.end(), ' ', '-');
            fs::remove_all(pairing.keep / folder);
            fs::create_directories(pairing.keep / folder);
            fs::copy(a, pairing.keep / folder / "program", fs::copy_options::recursive);
            fs::copy(b, pairing.keep / folder / "floor", fs::copy_options::recursive);
        }
        if (!c.same() || p.records != f.records) {
            std::printf("%s, pair %d: the end states differ (program %ld %s, floor %ld)\n", name,
                        k + 1, p.records, noun, f.records);
            printComparison(stdout, c);
            std::printf("%s: no ratio\n", name);
            return false;
        }
        rowsCompared = c.rowsCompared;
        records = p.records;
        program.wall.push_back(p.wall);
        program.cpu.push_back(p.cpu);
        floor.wall.push_back(f.wall);
        floor.cpu.push_back(f.cpu);
        // The ratio is taken within a pair, so load that slows both runs of it largely cancels.
        // Walls of 2, 4, 9 against 1, 4, 3 give ratios 2, 1, 3 with median 2, while the ratio of
        // the medians is 4/3.
        wallRatio.push_back(p.wall / f.wall);
        cpuRatio.push_back(p.cpu / f.cpu);
    }
    // A rename moves the folder, so scratch no longer holds the program's store, and both paths
    // must be on one file system.
    if (!endState.empty()) fs::rename(a, endState);
    // Microseconds per record for each second: 4000 records give 250, so a median of 2 s prints as
    // 500. No records give 0 instead of a division by zero.
    const double perRecord = records ? 1e6 / static_cast<double>(records) : 0;
    std::printf(
        "%s: %ld %s written; end states equal after each of %d pairs (0 rows differ "
        "of %ld compared)\n",
        name, records, noun, pairing.pairs, rowsCompared);
    if (pairing.pairs == 1) return true;  // a proof of the end state, not a timing
    // Drops the plural's last letter, so "lines" becomes "us/line".
    const std::string per = "us/" + pairing.records.substr(0, pairing.records.size() - 1);
    for (auto [label, side] : {std::pair{"program", &program}, std::pair{"floor  ", &floor}})
        std::printf("  %s wall %.3f s (%.1f %s), cpu %.3f s (%.1f %s); medians\n", label,
                    median(side->wall), perRecord * median(side->wall), per.c_str(),
                    median(side->cpu), perRecord * median(side->cpu), per.c_str());
    std::printf("  wall program/floor: %.2f (median of pair ratios %.2f)\n",
                median(program.wall) / median(floor.wall), median(wallRatio));
    std::printf("  cpu program/floor:  %.2f (median of pair ratios %.2f)\n",
                median(program.cpu) / median(floor.cpu), median(cpuRatio));
    return true;
}

}  // namespace qor3::bench
