#pragma once
// The frame every floor program shares: `NAME ROOT [REGISTERS]` (5 registers unless told),
// the day it runs on, the timing of its work and its one output line
// "floor: <wall> s wall, <cpu> s cpu, <count> <what>, peak memory <kB> kB", which the
// benchmarks read back.

#include <chrono>
#include <cstdio>
#include <ctime>
#include <exception>
#include <filesystem>
#include <string>

#include "cpu_time.h"
#include "values/dates.h"

namespace qor3::bench {

struct FloorRun {
    std::filesystem::path root;
    int registers = 5;
    values::Date today;  // the machine's local day, as the program reads its clock
};

// The database of register r of a demo store under `root`.
inline std::filesystem::path floorRegisterDb(const std::filesystem::path& root, int r) {
    return root / "UNC" / ("127.0.0." + std::to_string(r)) / "cassa" / "archivi" / "cassa.mdb";
}

// Runs `work` (long work(const FloorRun&): the records it wrote) and prints its line.
// Returns the exit status: 0, 1 when the work failed, 2 for a wrong command line.
template <class Work>
int floorMain(int argc, char** argv, const char* what, Work&& work) {
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: %s ROOT [REGISTERS]\n", argv[0]);
        return 2;
    }
    try {
        FloorRun run;
        run.root = argv[1];
        if (argc == 3) run.registers = std::stoi(argv[2]);
        const std::time_t now = std::time(nullptr);
        std::tm tm{};
        localtime_r(&now, &tm);
        run.today = values::Date{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday};

        const auto wall0 = std::chrono::steady_clock::now();
        const double cpu0 = cpuSeconds();
        const long records = work(static_cast<const FloorRun&>(run));
        const double wall =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
        std::printf("floor: %.6f s wall, %.6f s cpu, %ld %s, peak memory %ld kB\n", wall,
                    cpuSeconds() - cpu0, records, what, peakMemoryKb());
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s: %s\n", argv[0], e.what());
        return 1;
    }
}

}  // namespace qor3::bench
