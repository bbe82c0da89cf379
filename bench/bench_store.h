#pragma once
// What the receipt benchmarks share: a temporary root, demo stores built with qor3-demo, and
// one run of the receipt import called as the processing chain calls it.

#include <filesystem>
#include <string>
#include <vector>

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
    long lines = 0;
};

// The receipt import of registers 1..registers on the store under `root`, called as the
// chain calls it, each register's database closed after its turn; times it and counts the
// lines imported.
Timing timeImport(const std::filesystem::path& root, int registers);

}  // namespace qor3::bench
