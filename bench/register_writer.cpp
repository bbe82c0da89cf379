// The register's own writes during an import: one register with 20,000 waiting receipt lines
// (demo store, 3 days, about 10,000 articles) is imported while a second process writes to
// the register's database every 10 ms (BEGIN IMMEDIATE; INSERT; COMMIT) with a busy timeout
// of 0, as a till that must record a sale at once. The writer records every refusal and the
// longest stretch from a refused attempt to the next write that went through.
// With --articles, the same during the article stage: 20,000 waiting barcodes at the
// register (half of them new, half changing known ones), no receipt lines.
//
// Prints the work's time alone and with the writer (each the best of three runs on fresh
// copies of the store), the writer's attempts and refusals, and
// "longest refused stretch: X ms" (target <= 250).
//
// Usage: qor3-bench-register-writer [--articles]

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

constexpr int kRecords = 20'000;  // receipt lines, or barcodes
constexpr int kTrials = 3;

// What runs beside the writer.
struct Work {
    const char* name;  // as printed
    bool articles;     // the article stage, else the receipt import
    Timing run(const fs::path& root) const {
        return articles ? timeArticleStage(root, 1) : timeImport(root, 1);
    }
};

fs::path registerFile(const fs::path& root) {
    return root / "UNC" / "127.0.0.1" / "cassa" / "archivi" / "cassa.mdb";
}

void buildStore(const fs::path& root, const Work& work) {
    const std::string lines = work.articles ? "0" : std::to_string(kRecords);
    const std::string barcodes = work.articles ? std::to_string(kRecords) : "0";
    runProgram({QOR3_DEMO_EXE, "--root", root.string(), "--registers", "1", "--lines", lines,
                "--articles", "10000", "--days", "3", "--barcodes", barcodes, "--invoices", "0",
                "--flag-register", "0"});
    sqlite3* db = nullptr;
    sqlite3_open(registerFile(root).c_str(), &db);
    // The writer's own table: its rows are none the work reads, so the work is the same.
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

Trial withWriter(const fs::path& root, const Work& work) {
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
    ::usleep(50'000);  // the writer is at work before the work starts
    Trial t;
    t.import = work.run(root);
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

int main(int argc, char** argv) {
    try {
        const bool articles = argc == 2 && std::string(argv[1]) == "--articles";
        if (argc > 2 || (argc == 2 && !articles)) {
            std::fprintf(stderr, "usage: %s [--articles]\n", argv[0]);
            return 2;
        }
        const Work work{articles ? "article stage" : "import", articles};
        const char* records = articles ? "barcodes" : "lines";
        TempRoot tmp;
        const fs::path master = tmp.path / "master", scratch = tmp.path / "run";
        buildStore(master, work);

        Timing alone;
        for (int k = 0; k < kTrials; ++k) {
            fresh(master, scratch);
            const Timing t = work.run(scratch);
            if (k == 0 || t.wall < alone.wall) alone = t;
        }
        Trial with;
        WriterReport worst;
        for (int k = 0; k < kTrials; ++k) {
            fresh(master, scratch);
            const Trial t = withWriter(scratch, work);
            if (k == 0 || t.import.wall < with.import.wall) with = t;
            worst.longestMs = std::max(worst.longestMs, t.writer.longestMs);
            worst.attempts += t.writer.attempts;
            worst.refused += t.writer.refused;
        }
        fs::remove_all(scratch);
        if (alone.records != kRecords || with.import.records != kRecords)
            throw std::runtime_error(std::string("the ") + work.name +
                                     " did not take every record over");
        std::printf("%s alone:       %.3f s wall, %.3f s cpu for %ld %s (best of %d)\n", work.name,
                    alone.wall, alone.cpu, alone.records, records, kTrials);
        std::printf("%s with writer: %.3f s wall, %.3f s cpu for %ld %s (best of %d)\n", work.name,
                    with.import.wall, with.import.cpu, with.import.records, records, kTrials);
        std::printf("writer: %ld attempts, %ld refused (%d runs)\n", worst.attempts, worst.refused,
                    kTrials);
        std::printf("longest refused stretch: %.0f ms\n", worst.longestMs);
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "qor3-bench-register-writer: %s\n", e.what());
        return 1;
    }
}
