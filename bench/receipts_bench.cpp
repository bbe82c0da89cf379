// One cycle of the receipt import on a demo store of 5 registers x 2,000 waiting receipt
// lines (3 days, 5 % loyalty lines, 10 % price-embedded codes, 2 % without a code) against
// about 100,000 barcodes, beside the floor: the same reads and writes as bare prepared
// statements (qor3-bench-receipts-floor) on a copy of the same store. Then the per-line
// cost of the import with about 200,000 barcodes against about 10,000.
//
// Prints "time/floor: X" (target <= 2.0) and "scaling: Y" (target <= 1.5); each time is
// the best of three runs on fresh copies of the store.
// Stores are built with qor3-demo under a temporary folder, removed afterwards.

#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "fixtures/fakes.h"
#include "log/run_log.h"
#include "platform/system.h"
#include "stages/chain.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace qor3;

constexpr int kRegisters = 5;
constexpr int kLinesPerRegister = 2000;

// Runs a program with arguments and returns its standard output.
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
    if (std::FILE* f = std::fopen(out.c_str(), "rb")) {
        char buf[4096];
        for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) text.append(buf, n);
        std::fclose(f);
    }
    fs::remove(out);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error(argv[0] + " failed: " + text);
    return text;
}

void buildStore(const fs::path& root, int articles) {
    runProgram({QOR3_DEMO_EXE, "--root", root.string(), "--registers", std::to_string(kRegisters),
                "--lines", std::to_string(kLinesPerRegister), "--articles",
                std::to_string(articles), "--days", "3", "--loyalty-percent", "5",
                "--price-embedded-percent", "10", "--nul-percent", "2"});
    // Registration of the day is not part of the comparison with the floor.
    fs::remove(root / "UNC" / "127.0.0.1" / "cash" / "cisonodati.txt");
}

std::string registerPath(int i) {
    return "\\\\127.0.0." + std::to_string(i) + "\\cassa\\archivi\\cassa.mdb";
}

struct Timing {
    double seconds = 0;
    long lines = 0;
};

// One cycle of the receipt import for every register, called as the chain calls it.
Timing timeImport(const fs::path& root) {
    platform::PathMapper paths(root, root / "C");
    platform::SystemClock clock;
    testing::FakeIcmp icmp;  // every register answers; nothing is sent
    testing::FakeMessageBox box;
    testing::FakeEventPump pump;
    testing::FakeLauncher launcher;
    log::RunLog runLog(paths, clock);
    const std::string fileLog = runLog.open();
    db::Session session(paths);
    session.setBackOffice("C:\\kelvo\\dati.mdb", "C:\\kelvo\\vendite.mdb", "C:\\kelvo\\fidel.mdb");
    Context ctx(Platform{paths, icmp, box, pump, launcher, clock}, runLog, session);
    const platform::LocalTime now = clock.now();
    ctx.g.PercorsoDati = "C:\\kelvo\\dati.mdb";
    ctx.g.PercorsoVendite = "C:\\kelvo\\vendite.mdb";
    ctx.g.PercorsoFidel = "C:\\kelvo\\fidel.mdb";
    ctx.g.CodUtente = 1;
    ctx.g.AnnoCorrente = static_cast<std::int16_t>(now.year);
    ctx.g.NumCasse = kRegisters;
    ctx.g.FileLog = fileLog;
    for (int i = 1; i <= kRegisters; ++i) ctx.form.PercorsoInterno[i] = registerPath(i);

    const auto start = std::chrono::steady_clock::now();
    for (int i = 1; i <= kRegisters; ++i) {
        std::int16_t r = static_cast<std::int16_t>(i);
        Importo_scontrini(ctx, r);
        session.close(registerPath(i));
    }
    Timing t;
    t.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    for (int i = 1; i <= kRegisters; ++i) t.lines += ctx.form.status[i].linesToday;
    return t;
}

Timing timeFloor(const fs::path& root) {
    const std::string out = runProgram({QOR3_FLOOR_EXE, root.string()});
    Timing t;
    if (std::sscanf(out.c_str(), "floor: %lf s, %ld lines", &t.seconds, &t.lines) != 2)
        throw std::runtime_error("unexpected floor output: " + out);
    return t;
}

struct TempRoot {
    fs::path path;
    TempRoot() {
        std::string pattern = (fs::temp_directory_path() / "qor3-bench-receipts-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp " + pattern);
        path = pattern;
    }
    ~TempRoot() {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
};

double perLine(const Timing& t) { return t.lines ? t.seconds / static_cast<double>(t.lines) : 0; }

// Best of kTrials runs, each on a fresh copy of the store built once.
constexpr int kTrials = 3;
template <class Run>
Timing best(const fs::path& master, const fs::path& scratch, Run run) {
    Timing b;
    for (int k = 0; k < kTrials; ++k) {
        fs::remove_all(scratch);
        fs::copy(master, scratch, fs::copy_options::recursive);
        const Timing t = run(scratch);
        if (k == 0 || t.seconds < b.seconds) b = t;
    }
    fs::remove_all(scratch);
    return b;
}

}  // namespace

int main(int argc, char** argv) {
    // --import-only: one import of the 100,000-article store (for profiling).
    const bool importOnly = argc > 1 && std::string(argv[1]) == "--import-only";
    try {
        TempRoot tmp;
        const fs::path master = tmp.path / "master", scratch = tmp.path / "run";
        buildStore(master, 100'000);
        if (importOnly) {
            const Timing import = timeImport(master);
            std::printf("import: %.3f s for %ld lines\n", import.seconds, import.lines);
            return 0;
        }
        const Timing import = best(master, scratch, timeImport);
        const Timing floor = best(master, scratch, timeFloor);
        std::printf("import: %.3f s for %ld lines (%.1f us/line, best of %d)\n", import.seconds,
                    import.lines, 1e6 * perLine(import), kTrials);
        std::printf("floor:  %.3f s for %ld lines (%.1f us/line, best of %d)\n", floor.seconds,
                    floor.lines, 1e6 * perLine(floor), kTrials);
        std::printf("time/floor: %.2f\n", import.seconds / floor.seconds);

        Timing scale[2];
        const int articles[2] = {10'000, 200'000};
        for (int k = 0; k < 2; ++k) {
            fs::remove_all(master);
            buildStore(master, articles[k]);
            scale[k] = best(master, scratch, timeImport);
            std::printf("%d articles: %.1f us/line over %ld lines\n", articles[k],
                        1e6 * perLine(scale[k]), scale[k].lines);
        }
        std::printf("scaling: %.2f\n", perLine(scale[1]) / perLine(scale[0]));
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "qor3-bench-receipts: %s\n", e.what());
        return 1;
    }
}
