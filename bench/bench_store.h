#pragma once
// What the benchmarks share: a temporary root, demo stores built with qor3-demo, one run of
// the receipt import or of the article stage called as the processing chain calls it, a
// floor run in its own process, and paired runs of program and floor whose end states are
// compared after every pair.

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "db/engine.h"

namespace qor3::bench {

// A temporary folder, removed with everything in it.
struct TempRoot {
    std::filesystem::path path;
    TempRoot();
    ~TempRoot();
    TempRoot(const TempRoot&) = delete;
    TempRoot& operator=(const TempRoot&) = delete;
};

// Runs a program with arguments and returns its standard output; fails when it fails.
std::string runProgram(const std::vector<std::string>& argv);

std::string registerPath(int i);  // \\127.0.0.i\cassa\archivi\cassa.mdb

struct Timing {
    double wall = 0, cpu = 0;  // seconds; cpu: getrusage of this process
    long records = 0;          // receipt lines imported, or barcodes taken over
    long peakKb = 0;           // peak memory of the process so far (kB), where told
};

// The receipt import of registers 1..registers on the store under `root`, called as the
// chain calls it, each register's database closed after its turn; times it and counts the
// lines imported.
// `server`: the back office on that engine instead of the store's files (the registers stay
// files).
Timing timeImport(const std::filesystem::path& root, int registers,
                  std::shared_ptr<db::Engine> server = {});

// The article stage of registers 1..registers (opening and walk, as the chain calls them),
// each register's database closed after its turn; times it and counts the barcodes taken over.
Timing timeArticleStage(const std::filesystem::path& root, int registers);

// A floor program run on `root` for registers 1..registers; it prints
// "floor: <wall> s wall, <cpu> s cpu, <n> <records>".
Timing timeFloor(const std::string& exe, const std::filesystem::path& root, int registers);

// `master` copied afresh to `to`.
void freshCopy(const std::filesystem::path& master, const std::filesystem::path& to);

double median(std::vector<double> x);

using Runner = std::function<Timing(const std::filesystem::path& root)>;

struct Pairing {
    std::string name;     // the scenario, as printed
    std::string records;  // what Timing::records counts ("lines", "barcodes")
    Runner program, floor;
    int pairs = 7;
    std::filesystem::path keep;  // when set, the last end states are kept there
};

// Paired runs of the program and the floor (program, floor, program, floor ...) on fresh
// copies of `master` under `scratch`; after each pair the end states must be equal. Prints
// the medians of wall and CPU time and their ratios program/floor. Leaves the program's last
// end state in `endState` when given. False (and the differences printed, no ratio) when an
// end state differs.
bool comparePairs(const Pairing& p, const std::filesystem::path& master,
                  const std::filesystem::path& scratch, const std::filesystem::path& endState = {});

}  // namespace qor3::bench
