// The floor of the article stage: the same end state as the stage (every row of listi01 and
// codean in the main database and of each register's codean, value and storage type),
// reached with bare prepared statements and the fewest of them. Same durability as the
// program (rollback journal, full sync on every file) and the same batches: the waiting
// barcodes of 1,000 register rows commit together on the back office, then their marks at
// the register in one short transaction.
//
// Per row: one indexed find of the barcode; a new barcode costs one insert of its article
// and one of its barcode row (the new codes counted on from the highest code, read once per
// batch: the batch holds the write lock); a barcode row that a register created (aggi "A")
// one update of it and one of its article. The constants of the new records are part of the
// statements. Every value that can make a row fail is checked before its first write, so a
// failing row leaves nothing without a savepoint.
//
// Usage: qor3-bench-articles-floor ROOT [REGISTERS]   (registers 1..REGISTERS, default 5)
// Prints "floor: <wall> s wall, <cpu> s cpu, <barcodes> barcodes".

#include <cstdio>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "bare_sqlite.h"
#include "floor_main.h"
#include "values/dates.h"
#include "values/numeric.h"
#include "values/text.h"
#include "values/value.h"

namespace {

namespace fs = std::filesystem;
using qor3::bench::Db;
using qor3::bench::exec;
using qor3::bench::Stmt;
using qor3::values::Value;
namespace v = qor3::values;

constexpr std::size_t kRowsPerBatch = 1000;

// The next rows of the walk, each chunk a read of its own so that nothing holds the
// register's database between chunks.
const char* const kWaiting =
    "select rowid, eanare, desart, przpub, ivart, codrep, tipart from codean "
    "where flagagg = 'A' and rowid > ? order by rowid limit ?";

// The first barcode row of a barcode, in table order, as the stage's find meets it.
const char* const kFind =
    "select rowid, aggi, codare, pezzix from codean where eanare = ? order by rowid limit 1";

const char* const kNewArticle =
    "insert into listi01 (codart, desart, umart, ricart, przart, przpub, imbart, ivart, cobart, "
    "sc1art, sc2art, sc3art, cofart, cosiva, fl1art, fl2art, fl3art, desfor, desgru, dessot, "
    "data1, data2, colli, tipges, tipart, annoco, qinv, qacq, qres, qven, qgia, datreg, colore, "
    "codafo, cosmp, scopro, przpro, scosal, przsal, valgia, q1, sq1, q2, sq2, scomi, desrep, "
    "descas, codrep, dultord, qultord, dultven, qultven, dultora, dultcar, qultcar, scomag, "
    "marg, cosoff, margof, quaco, codgru, codfor, datagg, taglia, codpro, numpro, stapro, sel, "
    "note, flag_peso, umquaco, datasca) values (?1, ?2, 'PZ', 0, 0, ?3, 1, ?4, 0, 0, 0, 0, 0, "
    "0, '0', null, null, null, 0, '.', null, null, 0, null, '1', ?5, 0, 0, 0, 0, 0, ?6, '0', "
    "null, 0, null, null, 0, 0, '0', 0, 0, 0, 0, 0, '.', ?7, ?8, null, 0, null, 0, null, null, "
    "0, null, 0, null, null, 1, 1, null, ?6, null, '0', '0', '', '', '', ?9, 'PZ', null)";

const char* const kNewBarcode =
    "insert into codean (eanare, codare, colare, tagliare, einv, eacq, eres, even, egia, "
    "codlis, desfor, flagean, neti, codafo, qtaord, pezzix, prezzo, prezzox, desart, stato, "
    "aggi, unita, soglia, omaggio, puntif, scoval, codpro, mix, sconto) values (?1, ?2, null, "
    "null, 0, 0, 0, 0, 0, null, null, 'S', '1', '.', 0, 1, ?3, ?4, ?5, 'R', 'A', null, 0, 0, 0, "
    "0, '0', '0', 0)";

const char* const kRefreshBarcode =
    "update codean set flagean = 'S', prezzo = ?, prezzox = ?, desart = ?, stato = 'R' "
    "where rowid = ?";

const char* const kRefreshArticle =
    "update listi01 set przpub = ?, ivart = ?, codrep = ?, datagg = ? where codart = ?";

const char* const kHighest = "select codart from listi01 order by codart desc limit 1";

const char* const kMark = "update codean set flagagg = 'T' where rowid = ?";

struct Waiting {
    std::int64_t rowid;
    Value eanare, desart, przpub, ivart, codrep, tipart;
};

// What keeps a register row from being taken over: a Null barcode, a price that is not a
// finite number.
bool takesOver(const Waiting& w) {
    if (w.eanare.isNull()) return false;
    try {
        v::checkNumberOrNull(w.przpub, "przpub");
        return true;
    } catch (const v::ValueError&) {
        return false;
    }
}

Value firstChars(const Value& text, std::size_t n) {
    if (text.isNull()) return Value::null();
    return Value(v::leftChars(text.toText("desart"), n));
}

struct BackOffice {
    explicit BackOffice(sqlite3* db)
        : db(db),
          find(db, kFind),
          newArticle(db, kNewArticle),
          newBarcode(db, kNewBarcode),
          refreshBarcode(db, kRefreshBarcode),
          refreshArticle(db, kRefreshArticle),
          highest(db, kHighest) {}
    sqlite3* db;
    Stmt find, newArticle, newBarcode, refreshBarcode, refreshArticle, highest;
};

struct RunFacts {
    Value today;
    std::int64_t year = 0;
};

std::int64_t highestCode(BackOffice& b) {
    Stmt& h = b.highest.use();
    const std::int64_t code = h.row() ? h.i(0) : 0;
    h.done();
    return code;
}

// One register row inside the batch's transaction. Returns whether it was taken over (it is
// then marked).
bool takeOver(BackOffice& b, const RunFacts& run, const Waiting& w, std::int64_t& nextCode) {
    if (!takesOver(w)) return false;
    Stmt& f = b.find.use().value(w.eanare);
    if (!f.row()) {
        f.done();
        const std::int64_t code = nextCode++;
        b.newArticle.use()
            .integer(code)
            .value(firstChars(w.desart, 50))
            .value(w.przpub)
            .value(w.ivart)
            .integer(run.year)
            .value(run.today)
            .value(firstChars(w.desart, 20))
            .value(w.codrep)
            .value(w.tipart)
            .run();
        b.newBarcode.use()
            .value(w.eanare)
            .integer(code)
            .value(w.przpub)
            .value(Value(std::int16_t{1}) * w.przpub)
            .value(w.desart)
            .run();
        return true;
    }
    const std::int64_t rowid = f.i(0);
    const Value aggi = f.val(1), codare = f.val(2), pezzix = f.val(3);
    f.done();
    if (!(aggi.isText() && aggi.text() == "A")) return true;
    std::int32_t code = 0;
    try {
        code = v::toInt32(codare, "codean.codare");
    } catch (const v::ValueError&) {
        return false;  // refused before its first write: it stays waiting
    }
    b.refreshBarcode.use()
        .value(w.przpub)
        .value(pezzix * w.przpub)
        .value(w.desart)
        .integer(rowid)
        .run();
    b.refreshArticle.use()
        .value(w.przpub)
        .value(w.ivart)
        .value(w.codrep)
        .value(run.today)
        .integer(code)
        .run();
    return true;
}

long takeOverRegister(BackOffice& b, const RunFacts& run, const fs::path& registerFile) {
    Db reg(registerFile);
    Stmt waiting(reg.get(), kWaiting);
    Stmt mark(reg.get(), kMark);
    long taken = 0;
    std::vector<Waiting> chunk;
    std::vector<std::int64_t> marks;
    for (std::int64_t after = 0;; after = chunk.back().rowid) {
        chunk.clear();
        marks.clear();
        waiting.use().integer(after).integer(static_cast<std::int64_t>(kRowsPerBatch));
        while (waiting.row())
            chunk.push_back({waiting.i(0), waiting.val(1), waiting.val(2), waiting.val(3),
                             waiting.val(4), waiting.val(5), waiting.val(6)});
        waiting.done();
        if (chunk.empty()) break;
        exec(b.db, "BEGIN IMMEDIATE");
        std::int64_t nextCode = highestCode(b) + 1;
        for (const Waiting& w : chunk)
            if (takeOver(b, run, w, nextCode)) marks.push_back(w.rowid);
        exec(b.db, "COMMIT");
        exec(reg.get(), "BEGIN");
        for (const std::int64_t rowid : marks) mark.use().integer(rowid).run();
        exec(reg.get(), "COMMIT");
        taken += static_cast<long>(marks.size());
    }
    return taken;
}

}  // namespace

int main(int argc, char** argv) {
    return qor3::bench::floorMain(argc, argv, "barcodes", [](const qor3::bench::FloorRun& f) {
        RunFacts run;
        run.year = f.today.year;
        run.today = Value(v::isoDate(f.today));
        long barcodes = 0;
        Db main(f.root / "C" / "kelvo" / "dati.mdb");
        BackOffice b(main.get());
        for (int r = 1; r <= f.registers; ++r)
            barcodes += takeOverRegister(b, run, qor3::bench::floorRegisterDb(f.root, r));
        return barcodes;
    });
}
