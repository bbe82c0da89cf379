// The article stage on a demo store of 5 registers x 1,000 new barcodes against about
// 100,000 barcodes, beside its floor (qor3-bench-articles-floor: the same end state through
// bare prepared statements, with the same durability and batches).
//
// Runs alternate in pairs (program, floor, program, floor ...), each on a fresh copy of the
// same store; after each pair the two end states are compared table by table and row by
// row, and a scenario whose end states differ prints the differences and no ratio. Wall
// time and CPU time are reported as medians with their ratios program/floor.
//
// Usage: qor3-bench-articles [--pairs N] [--articles N] [--new N] [--registers N]
//                            [--with-known] [--scaling] [--keep DIR]
//        qor3-bench-articles --stage-only [...]   (one run of the stage, for profiling)
//   --new: new barcodes waiting at each register (default 1000); --with-known: as many
//   again that change barcodes the back office knows (a quarter of them created from a
//   register: refreshed; the others left alone); --scaling: the program's cost per barcode
//   with 10,000 and with 100,000 articles (it must not grow with the catalogue).
// Exit status 1 when end states differ or a run fails.
// Stores are built with qor3-demo under a temporary folder, removed afterwards.

#include <sqlite3.h>

#include <CLI/CLI.hpp>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench_store.h"

namespace {

namespace fs = std::filesystem;
using namespace qor3::bench;

struct Settings {
    int pairs = 7;
    int articles = 100'000;
    int fresh = 1000;  // new barcodes per register
    int registers = 5;
    bool withKnown = false;
    bool scaling = false;
    bool stageOnly = false;
    fs::path keep;
};

// The demo writes as many known barcodes as new ones at each register; without --with-known
// the known ones are taken out again.
void buildStore(const fs::path& root, const Settings& s, int articles) {
    runProgram({QOR3_DEMO_EXE, "--root", root.string(), "--registers", std::to_string(s.registers),
                "--lines", "0", "--articles", std::to_string(articles), "--barcodes",
                std::to_string(2 * s.fresh), "--invoices", "0", "--flag-register", "0"});
    if (s.withKnown) return;
    const fs::path main = root / "C" / "kelvo" / "dati.mdb";
    for (int r = 1; r <= s.registers; ++r) {
        const fs::path file =
            root / "UNC" / ("127.0.0." + std::to_string(r)) / "cassa" / "archivi" / "cassa.mdb";
        sqlite3* db = nullptr;
        const std::string sql = "ATTACH DATABASE '" + main.string() +
                                "' AS bo; DELETE FROM codean WHERE eanare IN (SELECT eanare FROM "
                                "bo.codean); DETACH DATABASE bo";
        char* error = nullptr;
        const bool ok = sqlite3_open(file.c_str(), &db) == SQLITE_OK &&
                        sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error) == SQLITE_OK;
        const std::string why = error ? error : (db ? sqlite3_errmsg(db) : "out of memory");
        sqlite3_free(error);
        sqlite3_close(db);
        if (!ok) throw std::runtime_error("cannot prepare " + file.string() + ": " + why);
    }
}

Pairing pairing(const std::string& name, const Settings& s, int pairs) {
    return Pairing{name,
                   "barcodes",
                   [&s](const fs::path& root) { return timeArticleStage(root, s.registers); },
                   [&s](const fs::path& root) {
                       return timeFloor(QOR3_ARTICLES_FLOOR_EXE, root, s.registers);
                   },
                   pairs,
                   s.keep};
}

// Median wall time per barcode of the stage on copies of `master`.
double perBarcode(const fs::path& master, const fs::path& scratch, const Settings& s) {
    std::vector<double> t;
    for (int k = 0; k < 3; ++k) {
        freshCopy(master, scratch);
        const Timing run = timeArticleStage(scratch, s.registers);
        if (run.records > 0) t.push_back(run.wall / static_cast<double>(run.records));
    }
    fs::remove_all(scratch);
    return median(t);
}

Settings parse(int argc, char** argv) {
    Settings s;
    CLI::App app{"The article stage against its floor"};
    const auto atLeastOne = CLI::Range(1, std::numeric_limits<int>::max());
    app.add_option("--pairs", s.pairs)->check(atLeastOne);
    app.add_option("--articles", s.articles)->check(atLeastOne);
    app.add_option("--new", s.fresh)->check(atLeastOne);
    app.add_option("--registers", s.registers)->check(atLeastOne);
    app.add_flag("--with-known", s.withKnown);
    app.add_flag("--scaling", s.scaling);
    app.add_flag("--stage-only", s.stageOnly);
    app.add_option("--keep", s.keep);
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        std::exit(app.exit(e));
    }
    if (!s.keep.empty()) s.keep = fs::absolute(s.keep);
    return s;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        const Settings s = parse(argc, argv);
        TempRoot tmp;
        const fs::path master = tmp.path / "master", scratch = tmp.path / "run";
        buildStore(master, s, s.articles);
        if (s.stageOnly) {
            const Timing t = timeArticleStage(master, s.registers);
            std::printf("article stage: %.3f s wall, %.3f s cpu for %ld barcodes\n", t.wall, t.cpu,
                        t.records);
            return 0;
        }
        fs::create_directories(scratch);
        const std::string name = std::to_string(s.registers) + " registers x " +
                                 std::to_string(s.fresh) + " new barcodes" +
                                 (s.withKnown ? " and as many known" : "");
        const bool same = comparePairs(pairing(name, s, s.pairs), master, scratch);
        if (same && s.scaling) {
            double cost[2];
            const int articles[2] = {10'000, 100'000};
            for (int k = 0; k < 2; ++k) {
                fs::remove_all(master);
                buildStore(master, s, articles[k]);
                cost[k] = perBarcode(master, scratch, s);
                std::printf("%d articles: %.1f us/barcode (median of 3)\n", articles[k],
                            1e6 * cost[k]);
            }
            std::printf("scaling: %.2f\n", cost[1] / cost[0]);
        }
        return same ? 0 : 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "qor3-bench-articles: %s\n", e.what());
        return 1;
    }
}
