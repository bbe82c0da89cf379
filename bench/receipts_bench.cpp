// One cycle of the receipt import on a demo store of 5 registers x 2,000 waiting receipt
// lines (3 days, 5 % loyalty lines, 10 % price-embedded codes, 2 % without a code) against
// about 100,000 barcodes, beside its floor (qor3-bench-receipts-floor: the same end state
// through bare prepared statements), then a second run on the end state of the first (lines
// set back to waiting, lines that continue today's header, late lines of an earlier day),
// then the per-line cost of the import with about 200,000 barcodes against about 10,000
// (program and floor alternating, each run on a copy synced to disk first), beside the
// floor's own.
//
// Runs alternate in pairs (program, floor, program, floor ...), each on a fresh copy of the
// same store; after each pair the two end states are compared table by table and row by
// row, and a scenario whose end states differ prints the differences and no ratio. Wall
// time and CPU time (getrusage of the import's own work, in this process and in the floor's)
// are reported as medians with their ratios program/floor.
//
// A store whose data takes the import's less travelled paths is compared once more, for the
// end state alone.
//
// Usage: qor3-bench-receipts [--pairs N] [--articles N] [--lines N] [--registers N]
//                            [--days N] [--first-only] [--no-scaling]
//                            [--keep DIR]   (the last end states of each scenario kept in DIR)
//   --lines: waiting lines per register (default 2000); --registers (default 5); --days: days
//   of lines, ending today (default 3); --first-only: the first run alone (no second run, no
//   odd store).
//        qor3-bench-receipts --import-only      (one import of the store, for profiling,
//                                                then the floor on a copy; with peak memory)
// Exit status 1 when end states differ or a run fails.
// Stores are built with qor3-demo under a temporary folder, removed afterwards.

#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench_store.h"
#include "db/session.h"
#include "platform/paths.h"
#include "store_compare.h"

namespace {

namespace fs = std::filesystem;
using namespace qor3;
using namespace qor3::bench;

struct Settings {
    int pairs = 7;
    int articles = 100'000;
    int lines = 2000;  // per register
    int registers = 5;
    int days = 3;            // of receipt lines, ending today
    bool firstOnly = false;  // the first run alone: no second run, no odd store
    bool scaling = true;
    bool importOnly = false;
    fs::path keep;  // when set, the last end states of each scenario are kept there
};

void buildStore(const fs::path& root, const Settings& s, int articles) {
    runProgram({QOR3_DEMO_EXE, "--root", root.string(), "--registers", std::to_string(s.registers),
                "--lines", std::to_string(s.lines), "--articles", std::to_string(articles),
                "--days", std::to_string(s.days), "--loyalty-percent", "5",
                "--price-embedded-percent", "10", "--nul-percent", "2"});
    // Registration of the day is not part of the comparison with the floor.
    fs::remove(root / "UNC" / "127.0.0.1" / "cash" / "cisonodati.txt");
}

using FieldChanges = std::vector<std::pair<std::string, std::string>>;

// Copies the receipt lines of a register's database that `where` selects (a condition,
// with an order and limit if need be) as new lines, some fields replaced (field = SQL
// expression over the copied line).
void copyReceiptLines(db::Session& session, const std::string& path, const std::string& where,
                      const FieldChanges& changes) {
    static const char* const fields[] = {
        "bflag3", "aggiornogiacenza", "bdator",      "bnumer",     "bora",   "bns",
        "eanrig", "codrep",           "descrizione", "quantita",   "prezzo", "totrig",
        "sconto", "operatore",        "tiporecord",  "numcassa",   "bflag1", "tessera",
        "descli", "pivacli",          "codfis",      "tipobattuta"};
    std::string names, values;
    for (const char* f : fields) {
        std::string expr = f;
        for (const auto& [field, e] : changes)
            if (field == f) expr = e;
        names += (names.empty() ? "" : ", ") + std::string(f);
        values += (values.empty() ? "" : ", ") + expr;
    }
    session.execute(path, "insert into movimenti (" + names + ") select " + values +
                              " from movimenti where " + where);
}

// The second run's waiting lines, on the end state of a first run, at every register:
// one line in ten set back to waiting (found written: only marked again), a quarter of
// today's lines again as new receipts (they continue today's header), and at the odd
// registers a few late lines of the first day, which come first and open a header of their
// own, so that today's lines there go under a new header too. Every header of the first run
// reads registered: the latest one keeps its "R" where it takes no lines.
void prepareSecondRun(const fs::path& root, int registers) {
    platform::PathMapper paths(root, root / "C");
    db::Session session(paths);
    session.execute("C:\\kelvo\\vendite.mdb", "update vente set regis = 'R'");
    // The lines of the first run's first or last day, as new receipts numbered from `offset`.
    auto copies = [&](const std::string& path, const char* day, int step, int offset) {
        copyReceiptLines(
            session, path,
            std::string("bnumer < 5000 and bdator = (select ") + day +
                "(bdator) from movimenti) and rowid % " + std::to_string(step) + " = 0",
            {{"aggiornogiacenza", "'N'"}, {"bnumer", "bnumer + " + std::to_string(offset)}});
    };
    for (int r = 1; r <= registers; ++r) {
        const std::string path = registerPath(r);
        db::Transaction t(session, path);
        session.execute(path, "update movimenti set aggiornogiacenza = 'N' where rowid % 10 = 3");
        copies(path, "max", 4, 5000);
        if (r % 2 == 1) copies(path, "min", 50, 9000);
        t.commit();
        session.close(path);
    }
}

// A store whose data takes the import's less travelled paths: catalogue rows with Null
// fields, barcodes without their article or with two rows, articles priced 0, VAT codes
// without a rate, a department without a VAT code, a customer without points; and at
// register 2, receipt lines that cannot be imported (Null quantity, Null department, a line
// number or register out of range, points past 16 bits), lines of unknown codes and
// departments, a line of another register before a line of the next day, a date with a time
// of day, an unpadded EAN-8 code, a card of 15 characters without a customer, a points line
// whose card movement is booked already.
void prepareOddStore(const fs::path& root) {
    platform::PathMapper paths(root, root / "C");
    db::Session session(paths);
    const std::string main = "C:\\kelvo\\dati.mdb";
    {
        db::Transaction t(session, main);
        for (const char* sql :
             {"update listi01 set cofart = null, cosmp = null, umart = null, desrep = null, "
              "codafo = null, desgru = null, desfor = null, numpro = null, ivart = null, "
              "qultven = null where codart % 97 = 5",
              "update listi01 set codrep = null where codart % 101 = 7",
              "update listi01 set przpub = 0 where codart % 40 = 0",
              "update listi01 set ivart = 7 where codart % 83 = 1",
              "update listi01 set qinv = null where codart % 79 = 2",
              "delete from listi01 where codart % 89 = 3",
              "update codean set pezzix = null where codare % 50 = 1",
              "update codean set even = null where codare % 71 = 4",
              "insert into codean (eanare, codare, desart) select eanare, 999999, 'DOPPIO' "
              "from codean where codare % 61 = 9",
              "insert into codean (eanare, codare, desart, pezzix) select eanare, codare, "
              "'COPIA ' || desart, 2 from codean where codare % 67 = 11",
              "update codean set codare = 999998 where codare % 67 = 11 and desart not like "
              "'COPIA %'",
              "update reparti set iva = null where codice = 3",
              "delete from aliquote where codali = '10'",
              "update clienti set punticum = null where codice = 7"})
            session.execute(main, sql);
        t.commit();
    }
    const std::string path = registerPath(2);
    // A copy of the first waiting line that matches `which`, as receipt `bnumer`.
    auto copyLine = [&](int bnumer, const char* which, FieldChanges changes) {
        changes.push_back({"bnumer", std::to_string(bnumer)});
        copyReceiptLines(session, path,
                         std::string(which) + " and bnumer < 5000 order by rowid limit 1", changes);
    };
    const char* plain = "eanrig like '800%'";
    const char* loyal = "tiporecord = 23";
    const std::string today = "(select max(bdator) from movimenti)";
    db::Transaction t(session, path);
    copyLine(7001, plain, {{"quantita", "null"}});
    copyLine(7002, plain, {{"eanrig", "'9999999999999'"}, {"codrep", "null"}});
    copyLine(7003, plain, {{"eanrig", "'9999999999999'"}, {"codrep", "8"}});
    copyLine(7004, plain, {{"eanrig", "'9999999999999'"}, {"codrep", "99"}});
    copyLine(7005, plain, {{"totrig", "null"}, {"prezzo", "null"}});
    copyLine(7006, plain,
             {{"operatore", "7"},
              {"sconto", "0.5"},
              {"bflag1", "'A'"},
              {"descli", "'CLIENTE CON UNA DESCRIZIONE LUNGA PIU DI QUARANTACINQUE CARATTERI'"},
              {"pivacli", "'IT01234567890'"},
              {"codfis", "'RSSMRA80A01H501U'"},
              {"tipobattuta", "2"}});
    copyLine(7007, plain, {{"numcassa", "3"}});
    copyLine(7008, "hex(eanrig) like '00000000000000000000000000%'",
             {{"descrizione", "'NESSUNA DESCRIZIONE UGUALE'"}});
    copyLine(7009, loyal, {{"tessera", "'0400000000999XX'"}, {"quantita", "2.5"}});
    copyLine(7010, loyal, {{"tiporecord", "24"}, {"quantita", "5"}});
    copyLine(7011, loyal, {{"tiporecord", "1"}, {"quantita", "40000"}});
    copyLine(7012, "eanrig like '5%'", {{"eanrig", "rtrim(eanrig)"}});
    copyLine(7013, plain, {{"bns", "70000"}});
    copyLine(7014, plain, {{"numcassa", "11"}});
    copyLine(7015, plain, {{"bdator", today + " || ' 12:34:56'"}, {"numcassa", "3"}});
    copyLine(7016, plain, {{"bdator", "date(" + today + ", '+1 day')"}});
    t.commit();
    // The movement of line 7010 is there already (as after a stop between the back office's
    // commit and the register's marks, before the sale line was written).
    db::Recordset seen =
        session.open(path, "select tessera, bdator, bora from movimenti where bnumer = 7010");
    session.execute("C:\\kelvo\\fidel.mdb",
                    "insert into movtessere (tessera, data, numsco, numcassa, tipo, ora, punti, "
                    "descli) values (?, ?, 7010, 2, 24, ?, 5, '')",
                    {seen.field("tessera"), seen.field("bdator"), seen.field("bora")});
}

Timing timeImport(const fs::path& root, const Settings& s) {
    return qor3::bench::timeImport(root, s.registers);
}

Timing timeFloor(const fs::path& root, const Settings& s) {
    return qor3::bench::timeFloor(QOR3_FLOOR_EXE, root, s.registers);
}

// Paired runs of the import and its floor on copies of `master` (see bench::comparePairs).
bool comparePairs(const char* name, const fs::path& master, const fs::path& scratch, int pairs,
                  const Settings& s, const fs::path& endState = {}) {
    Pairing p{name,
              "lines",
              [&](const fs::path& root) { return timeImport(root, s); },
              [&](const fs::path& root) { return timeFloor(root, s); },
              pairs,
              s.keep};
    return bench::comparePairs(p, master, scratch, endState);
}

// A copy of `master` at `to`, written out to the disk before it is timed: the copy's dirty
// pages would otherwise be flushed while the import syncs, a cost that grows with the store
// and falls on whichever import runs first after the copy.
void settledCopy(const fs::path& master, const fs::path& to) {
    freshCopy(master, to);
    ::sync();
}

struct PerLineCost {
    double program = 0, floor = 0;  // median wall time per line
    long lines = 0;
};

// Median per-line wall time of the program's import and the floor's on copies of `master`,
// run alternately so that the machine's state at a size weighs on both alike.
PerLineCost perLineCosts(const fs::path& master, const fs::path& scratch, int runs,
                         const Settings& s) {
    std::vector<double> program, floor;
    PerLineCost c;
    auto perLine = [&](const Timing& t) {
        c.lines = t.records;
        return t.records ? t.wall / static_cast<double>(t.records) : 0;
    };
    for (int k = 0; k < runs; ++k) {
        settledCopy(master, scratch);
        program.push_back(perLine(timeImport(scratch, s)));
        settledCopy(master, scratch);
        floor.push_back(perLine(timeFloor(scratch, s)));
    }
    fs::remove_all(scratch);
    c.program = median(program);
    c.floor = median(floor);
    return c;
}

Settings parse(int argc, char** argv) {
    Settings s;
    CLI::App app{"The receipt import against its floor"};
    const auto atLeastOne = CLI::Range(1, std::numeric_limits<int>::max());
    app.add_option("--pairs", s.pairs)->check(atLeastOne);
    app.add_option("--articles", s.articles)->check(atLeastOne);
    app.add_option("--lines", s.lines)->check(atLeastOne);
    app.add_option("--registers", s.registers)->check(atLeastOne);
    app.add_option("--days", s.days)->check(atLeastOne);
    app.add_flag("--first-only", s.firstOnly);
    bool noScaling = false;
    app.add_flag("--no-scaling", noScaling);
    app.add_option("--keep", s.keep);
    app.add_flag("--import-only", s.importOnly);
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        std::exit(app.exit(e));
    }
    s.scaling = !noScaling;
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
        if (s.importOnly) {
            // The floor's copy is taken first; in this process nothing but the import weighs
            // on its peak memory (the store is built by another process).
            freshCopy(master, scratch);
            const Timing import = timeImport(master, s);
            std::printf("import: %.3f s wall, %.3f s cpu for %ld lines, peak memory %ld MB\n",
                        import.wall, import.cpu, import.records, import.peakKb / 1024);
            const Timing floor = timeFloor(scratch, s);
            std::printf("floor:  %.3f s wall, %.3f s cpu for %ld lines, peak memory %ld MB\n",
                        floor.wall, floor.cpu, floor.records, floor.peakKb / 1024);
            return 0;
        }
        fs::create_directories(scratch);
        const fs::path second = tmp.path / "second";
        bool same = comparePairs("first run", master, scratch, s.pairs, s, second);
        if (same && !s.firstOnly) {
            prepareSecondRun(second, s.registers);
            same = comparePairs("second run", second, scratch, s.pairs, s);
        }
        fs::remove_all(second);
        if (same && !s.firstOnly && s.registers >= 2) {  // the odd lines are register 2's
            prepareOddStore(master);
            same = comparePairs("odd store", master, scratch, 1, s);
        }

        if (s.scaling) {
            // The floor's own figure tells how much of the growth the work itself brings.
            PerLineCost cost[2];
            const int articles[2] = {10'000, 200'000};
            for (int k = 0; k < 2; ++k) {
                fs::remove_all(master);
                buildStore(master, s, articles[k]);
                cost[k] = perLineCosts(master, scratch, 3, s);
                std::printf("%d articles: %.1f us/line over %ld lines (median of 3); floor %.1f\n",
                            articles[k], 1e6 * cost[k].program, cost[k].lines, 1e6 * cost[k].floor);
            }
            std::printf("scaling: %.2f (floor %.2f)\n", cost[1].program / cost[0].program,
                        cost[1].floor / cost[0].floor);
        }
        return same ? 0 : 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "qor3-bench-receipts: %s\n", e.what());
        return 1;
    }
}
