// One cycle of the receipt import on a demo store of 5 registers x 2,000 waiting receipt
// lines (3 days, 5 % loyalty lines, 10 % price-embedded codes, 2 % without a code) against
// about 100,000 barcodes, beside the floor: the same reads and writes as bare prepared
// statements (qor3-bench-receipts-floor) on a copy of the same store. Then the per-line
// cost of the import with about 200,000 barcodes against about 10,000.
//
// Prints "time/floor: X" (target <= 2.0) and "scaling: Y" (target <= 1.5); each time is
// the best of three runs on fresh copies of the store.
// Stores are built with qor3-demo under a temporary folder, removed afterwards.

#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "bench_store.h"

namespace {

namespace fs = std::filesystem;
using namespace qor3::bench;

constexpr int kRegisters = 5;
constexpr int kLinesPerRegister = 2000;

void buildStore(const fs::path& root, int articles) {
    runProgram({QOR3_DEMO_EXE, "--root", root.string(), "--registers", std::to_string(kRegisters),
                "--lines", std::to_string(kLinesPerRegister), "--articles",
                std::to_string(articles), "--days", "3", "--loyalty-percent", "5",
                "--price-embedded-percent", "10", "--nul-percent", "2"});
    // Registration of the day is not part of the comparison with the floor.
    fs::remove(root / "UNC" / "127.0.0.1" / "cash" / "cisonodati.txt");
}

Timing importStore(const fs::path& root) { return timeImport(root, kRegisters); }

Timing timeFloor(const fs::path& root) {
    const std::string out = runProgram({QOR3_FLOOR_EXE, root.string()});
    Timing t;
    if (std::sscanf(out.c_str(), "floor: %lf s, %ld lines", &t.seconds, &t.lines) != 2)
        throw std::runtime_error("unexpected floor output: " + out);
    return t;
}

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
            const Timing import = importStore(master);
            std::printf("import: %.3f s for %ld lines\n", import.seconds, import.lines);
            return 0;
        }
        const Timing import = best(master, scratch, importStore);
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
            scale[k] = best(master, scratch, importStore);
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
