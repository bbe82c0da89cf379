// The floor of the receipt import: the same end state as the import (every row of venmo,
// vente, listi01, codean, clienti, casse, numeri, movtessere and the register's movimenti,
// value and storage type), reached with bare prepared statements and the fewest of them.
// Same durability as the program (rollback journal, full sync on every file) and the same
// batches: the lines of 1,000 imported or marked receipt lines commit together, the back
// office first, then the register's marks.
//
// Per line: the duplicate check, one indexed join for the line's barcode and its article
// (department, catalogue attributes and last sale in one row), the sale line, one update of
// the article (stock and last sale), one of its barcode row and the register's mark; a
// price-embedded code adds the department's prefix search and the catalogue's prefix
// search, a loyalty line the movement check, the customer and the movement. Departments and
// VAT rates are read once per batch; every statement is prepared once per run. Every value
// that can make a line fail is worked out before the line's first write, so a failing line
// leaves nothing without a savepoint.
//
// The import's rules that the floor follows are shared with the PostgreSQL floor
// (receipt_floor_rules.h); this file holds the statements and the back office's own steps.
//
// Usage: qor3-bench-receipts-floor ROOT [REGISTERS]   (registers 1..REGISTERS, default 5)
// Prints "floor: <wall> s wall, <cpu> s cpu, <lines> lines, peak memory <kB> kB".

#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "bare_sqlite.h"
#include "floor_main.h"
#include "receipt_floor_rules.h"
#include "values/dates.h"

namespace {

namespace fs = std::filesystem;
using qor3::bench::Db;
using qor3::bench::exec;
using qor3::bench::Stmt;
using namespace qor3::bench::receipts;

// ---------------------------------------------------------------------------------------
// The back office: its statements, prepared once, and its steps

struct BackOffice {
    sqlite3* db;
    Stmt duplicate{db,
                   "select eanrig, colli, prezzo, totiva from vendite.venmo where cassa = ? and "
                   "numsco = ? and numscons = ? and orainsec = ? and bdator >= ? and bdator < ? "
                   "limit 1"};
    Stmt latestHeader{db,
                      "select rowid, numero, dataor, regis from vendite.vente where anno = ? and "
                      "agente = ? order by dataor desc, numero desc limit 1"};
    Stmt lastLine{db,
                  "select bns from vendite.venmo where bannoc = ? and bnumer = ? order by bnumer "
                  "desc, bns desc limit 1"};
    Stmt counter{db,
                 "select rowid, ultnum from main.numeri where codutente = ? and anno = ? and "
                 "tipo = ?"};
    Stmt counterUp{db, "update main.numeri set ultnum = ? where rowid = ?"};
    Stmt counterNew{db,
                    "insert into main.numeri (codutente, anno, tipo, descrizione, ultnum) values "
                    "(?, ?, 'VE', 'Vendite', ?)"};
    Stmt header{db,
                "insert into vendite.vente (codutente, anno, numero, dataor, cliente, dsccliente, "
                "codsede, dscsede, commesso, annofa, numfa, causa, spese, bolli, agente, tipodoc, "
                "colli, peso, omaggio) values (?, ?, ?, ?, 0, 'Vendita Casse', 0, 'desedew', 0, "
                "0, 0, 'Vendita', 0, 0, ?, 'VENDITE', 0, 0, 0)"};
    Stmt headerMark{db, "update vendite.vente set regis = ' ' where rowid = ?"};
    Stmt departments{db, "select codice, iva from main.reparti order by rowid"};
    Stmt rates{db, "select codali, perce from main.aliquote order by rowid"};
    Stmt byDescription{db,
                       "select eanare from main.codean where trim(substr(desart,1,25)) = ? "
                       "limit 1"};
    Stmt barcode{db, "select " CATALOGUE_COLUMNS
                     "from main.codean c left join main.listi01 a on (c.codare = a.codart) "
                     "where c.eanare = ?"};
    Stmt departmentByPrefix{db,
                            "select a.codart, a.codrep, a.desrep from main.codean c left join "
                            "main.listi01 a on (c.codare = a.codart) where c.eanare >= ? and "
                            "c.eanare < ? and substr(c.eanare,1,7) = ? limit 1"};
    Stmt catalogueByPrefix{db, "select " CATALOGUE_COLUMNS
                               "from main.codean c inner join main.listi01 a on (c.codare = "
                               "a.codart) where c.eanare >= ? and c.eanare < ? and "
                               "substr(c.eanare,1,12) = ? limit 1"};
    Stmt barcodeRow{db, "select rowid from main.codean where eanare = ? order by rowid limit 1"};
    Stmt article{db, "select dultven, qultven from main.listi01 where codart = ?"};
    Stmt saleLine{db,
                  "insert into vendite.venmo (codute, bannoc, bnumer, bns, bdator, articoli, "
                  "unitam, prezzo, costof, cosmp, quantita, tipmov, descrizione, iva, totrig, "
                  "totiva, eanrig, colli, codafo, przpro, sconto, commesso, dscColore, taglia, "
                  "desfor, desgru, annobo, numbo, provvi, codrep, desrep, ricarica, totcos, "
                  "numsco, numscons, orainsec, ora, numcas, cassa, bflag2, scopro, tessera, "
                  "descli, pivacli, codfis, tipobattuta, bflag1) values (?, ?, ?, ?, ?, ?, ?, ?, "
                  "?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 0, ?, ?, '1', ?, ?, ?, 0, 0, 0, ?, ?, 0, ?, ?, "
                  "?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 'E')"};
    // Stock (column 4, sales, raised by ?1; qgia, valgia and cosmp recomputed as the stock
    // update does, on the stored values) and the last sale, in one write of the article.
    Stmt articleSale{db,
                     "update main.listi01 set qven = qven + ?1, qgia = qinv + qacq - qres - (qven "
                     "+ ?1), valgia = (qinv + qacq - qres - (qven + ?1)) * cofart, cosmp = case "
                     "when qinv + qacq - qres - (qven + ?1) <> 0 then ((qinv + qacq - qres - "
                     "(qven + ?1)) * cofart) / (qinv + qacq - qres - (qven + ?1)) else cosmp "
                     "end, dultven = ?2, qultven = ?3 where codart = ?4"};
    Stmt lastSaleOnly{db, "update main.listi01 set dultven = ?, qultven = ? where codart = ?"};
    Stmt barcodeSale{db,
                     "update main.codean set even = even + ?1, egia = einv + eacq - eres - (even "
                     "+ ?1), flagean = ' ' where rowid = ?2"};
    Stmt movement{db,
                  "select 1 from fidel.movtessere where tessera = ? and numsco = ? and numcassa "
                  "= ? and tipo = ? and data >= ? and data < ? limit 1"};
    Stmt movementNew{db,
                     "insert into fidel.movtessere (tipo, data, ora, tessera, numcassa, numsco, "
                     "punti, descli) values (?, ?, ?, ?, ?, ?, ?, '')"};
    Stmt earned{db,
                "update main.clienti set punticum = punticum + ?1, puntisal = (punticum + ?1) - "
                "puntisca, flagagg = 'A', trasmesso = 'R', dataagg = ?2 where rowid = (select "
                "rowid from main.clienti where tessera = ?3 order by rowid limit 1)"};
    Stmt redeemed{db,
                  "update main.clienti set puntisca = puntisca + ?1, puntisal = punticum - "
                  "(puntisca + ?1), flagagg = 'A', trasmesso = 'R', dataagg = ?2 where rowid = "
                  "(select rowid from main.clienti where tessera = ?3 order by rowid limit 1)"};
    Stmt registerMark{db,
                      "update main.casse set datauap = ?, aggiornopuntidacassa = 'NONFA' where "
                      "rowid = (select rowid from main.casse where numero = ? order by rowid "
                      "limit 1)"};

    explicit BackOffice(sqlite3* d) : db(d) {}

    bool departmentCodeIsInteger() {
        return sqlite3_value_type(departments.field(0)) == SQLITE_INTEGER;
    }
    // SQLite finds a key that holds NULs like any other.
    static bool searchable(const std::string& /*key*/) { return true; }
    static void lineRead(const Stmt& /*line*/) {}
    void begin() { exec(db, "BEGIN"); }
    void commit() { exec(db, "COMMIT"); }
    void rollback() { sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr); }
};

}  // namespace

int main(int argc, char** argv) {
    return qor3::bench::floorMain(argc, argv, "lines", [](const qor3::bench::FloorRun& f) {
        RunFacts run;
        run.today = qor3::values::isoDate(f.today);
        const fs::path kelvo = f.root / "C" / "kelvo";
        long lines = 0;
        Db main(kelvo / "dati.mdb");
        main.attach(kelvo / "vendite.mdb", "vendite");
        main.attach(kelvo / "fidel.mdb", "fidel");
        BackOffice b(main.get());
        b.barcodeRow.use().text(kNoCode);
        if (b.barcodeRow.row()) run.noCodeRow = b.barcodeRow.i(0);
        b.barcodeRow.done();
        b.article.use().integer(0);
        run.articleZero = b.article.row();
        b.article.done();
        for (int r = 1; r <= f.registers; ++r)
            lines += importRegister<BackOffice>(b, run, qor3::bench::floorRegisterDb(f.root, r),
                                                static_cast<std::int16_t>(r));
        return lines;
    });
}
