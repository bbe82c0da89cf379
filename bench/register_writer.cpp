// The register's own writes during an import: one register with 20,000 waiting receipt lines
// (demo store, 3 days, about 10,000 articles) is imported while a second process writes to
// the register's database every 10 ms (BEGIN IMMEDIATE; INSERT; COMMIT) with a busy timeout
// of 0, as a till that must record a sale at once. The writer records every refusal and the
// longest stretch from a refused attempt to the next write that went through.
//
// Prints the import's time alone and with the writer (each the best of three runs on fresh
// copies of the store), the writer's attempts and refusals, and
// "longest refused stretch: X ms" (target <= 250).

#include <poll.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "bench_store.h"

namespace {

namespace fs = std::filesystem;
using namespace qor3::bench;
using Clock = std::chrono::steady_clock;

constexpr int kLines = 20'000;
constexpr int kTrials = 3;

fs::path registerFile(const fs::path& root) {
    return root / "UNC" / "127.0.0.1" / "cassa" / "archivi" / "cassa.mdb";
}

void buildStore(const fs::path& root) {
    runProgram({QOR3_DEMO_EXE, "--root", root.string(), "--registers", "1", "--lines",
                std::to_string(kLines), "--articles", "10000", "--days", "3", "--barcodes", "0",
                "--invoices", "0", "--flag-register", "0"});
    sqlite3* db = nullptr;
    sqlite3_open(registerFile(root).c_str(), &db);
    // The writer's own table: its rows are no receipt lines, so the import's work is the same.
    char* error = nullptr;
    if (sqlite3_exec(db, "CREATE TABLE bench_writes (n INTEGER, at TEXT)", nullptr, nullptr,
                     &error) != SQLITE_OK)
        throw std::runtime_error(std::string("cannot prepare the register: ") + error);
    sqlite3_close(db);
}

struct WriterReport {
    long attempts = 0, refused = 0;
    double longestMs = 0;
};

bool run(sqlite3* db, const char* sql) {
    return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

// The writer process: one write every 10 ms until `stop` reads end of file; the report goes
// to `out`.
[[noreturn]] void writer(const fs::path& file, int stop, int out) {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) _exit(2);
    sqlite3_busy_timeout(db, 0);
    WriterReport r;
    bool refusing = false;
    Clock::time_point firstRefused;
    for (;;) {
        pollfd p{stop, POLLIN, 0};
        if (::poll(&p, 1, 10) != 0) break;  // the import is over
        ++r.attempts;
        const auto at = Clock::now();
        bool ok = run(db, "BEGIN IMMEDIATE") &&
                  run(db, "INSERT INTO bench_writes VALUES (1, datetime('now'))") &&
                  run(db, "COMMIT");
        if (!ok) {
            run(db, "ROLLBACK");
            ++r.refused;
            if (!refusing) firstRefused = at;
            refusing = true;
        } else if (refusing) {
            const double ms =
                std::chrono::duration<double, std::milli>(Clock::now() - firstRefused).count();
            r.longestMs = std::max(r.longestMs, ms);
            refusing = false;
        }
    }
    if (refusing)
        r.longestMs = std::max(
            r.longestMs,
            std::chrono::duration<double, std::milli>(Clock::now() - firstRefused).count());
    sqlite3_close(db);
    if (::write(out, &r, sizeof r) != sizeof r) _exit(3);
    _exit(0);
}

struct Trial {
    Timing import;
    WriterReport writer;
};

Trial importWithWriter(const fs::path& root) {
    int stop[2], out[2];
    if (::pipe(stop) != 0 || ::pipe(out) != 0) throw std::runtime_error("pipe");
    const pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error("fork");
    if (pid == 0) {
        ::close(stop[1]);
        ::close(out[0]);
        writer(registerFile(root), stop[0], out[1]);
    }
    ::close(stop[0]);
    ::close(out[1]);
    ::usleep(50'000);  // the writer is at work before the import starts
    Trial t;
    t.import = timeImport(root, 1);
    ::close(stop[1]);
    if (::read(out[0], &t.writer, sizeof t.writer) != sizeof t.writer)
        throw std::runtime_error("the writer gave no report");
    ::close(out[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return t;
}

void fresh(const fs::path& master, const fs::path& scratch) {
    fs::remove_all(scratch);
    fs::copy(master, scratch, fs::copy_options::recursive);
}

}  // namespace

int main() {
    try {
        TempRoot tmp;
        const fs::path master = tmp.path / "master", scratch = tmp.path / "run";
        buildStore(master);

        Timing alone;
        for (int k = 0; k < kTrials; ++k) {
            fresh(master, scratch);
            const Timing t = timeImport(scratch, 1);
            if (k == 0 || t.wall < alone.wall) alone = t;
        }
        Trial with;
        WriterReport worst;
        for (int k = 0; k < kTrials; ++k) {
            fresh(master, scratch);
            const Trial t = importWithWriter(scratch);
            if (k == 0 || t.import.wall < with.import.wall) with = t;
            worst.longestMs = std::max(worst.longestMs, t.writer.longestMs);
            worst.attempts += t.writer.attempts;
            worst.refused += t.writer.refused;
        }
        fs::remove_all(scratch);
        if (alone.records != kLines || with.import.records != kLines)
            throw std::runtime_error("the import did not take every line over");
        std::printf("import alone:       %.3f s wall, %.3f s cpu for %ld lines (best of %d)\n",
                    alone.wall, alone.cpu, alone.records, kTrials);
        std::printf("import with writer: %.3f s wall, %.3f s cpu for %ld lines (best of %d)\n",
                    with.import.wall, with.import.cpu, with.import.records, kTrials);
        std::printf("writer: %ld attempts, %ld refused (%d runs)\n", worst.attempts, worst.refused,
                    kTrials);
        std::printf("longest refused stretch: %.0f ms\n", worst.longestMs);
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "qor3-bench-register-writer: %s\n", e.what());
        return 1;
    }
}
