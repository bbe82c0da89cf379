// The floor of the receipt import on a PostgreSQL back office: the same writes as the
// import, with the same transactions (the lines of 1,000 imported or marked receipt lines
// commit together, the back office first, then the register's marks in its SQLite file),
// through plain libpq: every statement prepared once per run, the connection in pipeline
// mode (a write is sent without waiting; it is answered with the next read; a line's barcode
// search is sent with its duplicate check), so a line costs a round trip per read it waits
// for. The rules are those of the SQLite floor (qor3-bench-receipts-floor), shared with it
// (receipt_floor_rules.h); the statements are its statements, written for the back office's
// PostgreSQL schema: the barcode fields that SQLite compares without trailing blanks through
// rtrim() (the index keyean), every "limit 1" and every walk over several rows in the order
// SQLite's index gives (rowid last), and NULLs last where SQLite sorts them last.
//
// Usage: qor3-bench-pg-receipts-floor ROOT CONNINFO [REGISTERS]   (registers 1..REGISTERS,
// default 5; the registers' files under ROOT, the back office on the server)
// Prints "pg: <n> statements, <n> round trips (...)[, server cpu <s> s]" (the server's CPU
// when it runs on this machine), then
// "floor: <wall> s wall, <cpu> s cpu, <lines> lines, peak memory <kB> kB".

#include <sqlite3.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include "bare_pg.h"
#include "bare_sqlite.h"
#include "floor_main.h"
#include "receipt_floor_rules.h"
#include "values/dates.h"
#include "values/text.h"

namespace {

using qor3::bench::PgDb;
using qor3::bench::PgStmt;
using qor3::bench::Stmt;
using namespace qor3::bench::receipts;

// Whether a key holds a NUL: no text field on the server holds one, so a search for it finds
// nothing.
bool holdsNul(const std::string& key) { return key.find('\0') != std::string::npos; }

// ---------------------------------------------------------------------------------------
// The back office: its statements, prepared once, and its steps

struct BackOffice {
    PgDb& db;
    PgStmt duplicate{
        db,
        "select eanrig, colli, prezzo, totiva from vendite.venmo where cassa = $1 and "
        "numsco = $2 and numscons = $3 and orainsec = $4 and bdator >= $5 and bdator < $6 "
        "limit 1"};
    PgStmt latestHeader{
        db,
        "select rowid, numero, dataor, regis from vendite.vente where anno = $1 and "
        "agente = $2 order by dataor desc nulls last, numero desc nulls last limit 1"};
    PgStmt lastLine{
        db,
        "select bns from vendite.venmo where bannoc = $1 and bnumer = $2 order by bnumer "
        "desc nulls last, bns desc nulls last limit 1"};
    PgStmt counter{db,
                   "select rowid, ultnum from main.numeri where codutente = $1 and anno = $2 and "
                   "tipo = $3"};
    PgStmt counterUp{db, "update main.numeri set ultnum = $1 where rowid = $2"};
    PgStmt counterNew{db,
                      "insert into main.numeri (codutente, anno, tipo, descrizione, ultnum) values "
                      "($1, $2, 'VE', 'Vendite', $3)"};
    PgStmt header{
        db,
        "insert into vendite.vente (codutente, anno, numero, dataor, cliente, dsccliente, "
        "codsede, dscsede, commesso, annofa, numfa, causa, spese, bolli, agente, tipodoc, "
        "colli, peso, omaggio) values ($1, $2, $3, $4, 0, 'Vendita Casse', 0, 'desedew', 0, "
        "0, 0, 'Vendita', 0, 0, $5, 'VENDITE', 0, 0, 0)"};
    PgStmt headerMark{db, "update vendite.vente set regis = ' ' where rowid = $1"};
    PgStmt departments{db, "select codice, iva from main.reparti order by rowid"};
    PgStmt rates{db, "select codali, perce from main.aliquote order by rowid"};
    // The matches are found through the description's index first: "order by rowid limit 1"
    // alone lets the planner walk the whole table in rowid order.
    PgStmt byDescription{db,
                         "with m as materialized (select eanare, rowid from main.codean where "
                         "trim(substr(desart,1,25)) = $1) select eanare from m order by rowid "
                         "limit 1"};
    PgStmt barcode{db, "select " CATALOGUE_COLUMNS
                       "from main.codean c left join main.listi01 a on (c.codare = a.codart) "
                       "where rtrim(c.eanare) = rtrim($1) order by c.rowid"};
    PgStmt departmentByPrefix{db,
                              "select a.codart, a.codrep, a.desrep from main.codean c left join "
                              "main.listi01 a on (c.codare = a.codart) where rtrim(c.eanare) >= $1 "
                              "and rtrim(c.eanare) < $2 and substr(c.eanare,1,7) = $3 order by "
                              "rtrim(c.eanare), c.rowid limit 1"};
    PgStmt catalogueByPrefix{db, "select " CATALOGUE_COLUMNS
                                 "from main.codean c inner join main.listi01 a on (c.codare = "
                                 "a.codart) where rtrim(c.eanare) >= $1 and rtrim(c.eanare) < $2 "
                                 "and substr(c.eanare,1,12) = $3 order by rtrim(c.eanare), "
                                 "c.rowid limit 1"};
    PgStmt article{db, "select dultven, qultven from main.listi01 where codart = $1"};
    PgStmt saleLine{
        db,
        "insert into vendite.venmo (codute, bannoc, bnumer, bns, bdator, articoli, "
        "unitam, prezzo, costof, cosmp, quantita, tipmov, descrizione, iva, totrig, "
        "totiva, eanrig, colli, codafo, przpro, sconto, commesso, dscColore, taglia, "
        "desfor, desgru, annobo, numbo, provvi, codrep, desrep, ricarica, totcos, "
        "numsco, numscons, orainsec, ora, numcas, cassa, bflag2, scopro, tessera, "
        "descli, pivacli, codfis, tipobattuta, bflag1) values ($1, $2, $3, $4, $5, $6, $7, $8, "
        "$9, $10, $11, $12, $13, $14, $15, $16, $17, $18, $19, 0, $20, $21, '1', $22, $23, $24, 0, "
        "0, 0, $25, $26, 0, $27, $28, "
        "$29, $30, $31, $32, $33, $34, $35, $36, $37, $38, $39, $40, 'E')"};
    // Stock (column 4, sales, raised by $1; qgia, valgia and cosmp recomputed as the stock
    // update does, on the stored values) and the last sale, in one write of the article.
    PgStmt articleSale{
        db,
        "update main.listi01 set qven = qven + $1, qgia = qinv + qacq - qres - (qven "
        "+ $1), valgia = (qinv + qacq - qres - (qven + $1)) * cofart, cosmp = case "
        "when qinv + qacq - qres - (qven + $1) <> 0 then ((qinv + qacq - qres - "
        "(qven + $1)) * cofart) / (qinv + qacq - qres - (qven + $1)) else cosmp "
        "end, dultven = $2, qultven = $3 where codart = $4"};
    PgStmt lastSaleOnly{db, "update main.listi01 set dultven = $1, qultven = $2 where codart = $3"};
    PgStmt barcodeSale{db,
                       "update main.codean set even = even + $1, egia = einv + eacq - eres - (even "
                       "+ $1), flagean = ' ' where rowid = $2"};
    PgStmt movement{
        db,
        "select 1 from fidel.movtessere where tessera = $1 and numsco = $2 and numcassa "
        "= $3 and tipo = $4 and data >= $5 and data < $6 limit 1"};
    PgStmt movementNew{db,
                       "insert into fidel.movtessere (tipo, data, ora, tessera, numcassa, numsco, "
                       "punti, descli) values ($1, $2, $3, $4, $5, $6, $7, '')"};
    PgStmt earned{db,
                  "update main.clienti set punticum = punticum + $1, puntisal = (punticum + $1) - "
                  "puntisca, flagagg = 'A', trasmesso = 'R', dataagg = $2 where rowid = (select "
                  "rowid from main.clienti where tessera = $3 order by rowid limit 1)"};
    PgStmt redeemed{db,
                    "update main.clienti set puntisca = puntisca + $1, puntisal = punticum - "
                    "(puntisca + $1), flagagg = 'A', trasmesso = 'R', dataagg = $2 where rowid = "
                    "(select rowid from main.clienti where tessera = $3 order by rowid limit 1)"};
    PgStmt registerMark{db,
                        "update main.casse set datauap = $1, aggiornopuntidacassa = 'NONFA' where "
                        "rowid = (select rowid from main.casse where numero = $2 order by rowid "
                        "limit 1)"};

    explicit BackOffice(PgDb& d) : db(d) {}

    bool departmentCodeIsInteger() { return departments.val(0).kind() == Value::Kind::Integer; }
    static bool searchable(const std::string& key) { return !holdsNul(key); }
    // The barcode search of the line's own code travels with its duplicate check; it is read
    // only for this line.
    void lineRead(const Stmt& line) {
        barcode.forget();
        if (const std::string own = qor3::values::fixedWidth(line.val(kEanrig).toText(), 13);
            !holdsNul(own))
            barcode.use().text(own).ahead();
    }
    void begin() { db.sendSql("BEGIN"); }
    void commit() { db.commit(); }
    void rollback() { db.rollback(); }
};

// The CPU time (user and system) of process `pid` so far, in seconds: the server process of
// the floor's connection, when the server runs on this machine; nullopt when it cannot be read.
std::optional<double> processCpuSeconds(long pid) {
    std::FILE* f = std::fopen(("/proc/" + std::to_string(pid) + "/stat").c_str(), "re");
    if (f == nullptr) return std::nullopt;
    char buf[1024];
    const std::size_t n = std::fread(buf, 1, sizeof buf - 1, f);
    std::fclose(f);
    buf[n] = '\0';
    const char* p = std::strrchr(buf, ')');  // the name may hold blanks
    unsigned long utime = 0, stime = 0;
    // After the name: state, then fields 4 to 13, then utime and stime (fields 14 and 15).
    if (p == nullptr || std::sscanf(p + 1, " %*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lu %lu",
                                    &utime, &stime) != 2)
        return std::nullopt;
    return double(utime + stime) / double(sysconf(_SC_CLK_TCK));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3 || argc > 4) {
        std::fprintf(stderr, "usage: %s ROOT CONNINFO [REGISTERS]\n", argv[0]);
        return 2;
    }
    const std::string conninfo = argv[2];
    char* args[] = {argv[0], argv[1], argc == 4 ? argv[3] : nullptr};
    return qor3::bench::floorMain(argc - 1, args, "lines", [&](const qor3::bench::FloorRun& f) {
        RunFacts run;
        run.today = qor3::values::isoDate(f.today);
        long lines = 0;
        PgDb db(conninfo);
        BackOffice b(db);
        PgStmt backendPid{db, "select pg_backend_pid()"};
        db.startPipeline();
        backendPid.use().row();
        const long pid = static_cast<long>(backendPid.i(0));
        backendPid.done();
        const std::optional<double> serverCpu0 = processCpuSeconds(pid);
        // No barcode row holds the 13 NULs of a line without a code: no text on the server
        // holds a NUL (the migration refuses such a row), so the stock of such a line is
        // booked on no barcode row.
        b.article.use().integer(0);
        run.articleZero = b.article.row();
        b.article.done();
        for (int r = 1; r <= f.registers; ++r)
            lines += importRegister<BackOffice>(b, run, qor3::bench::floorRegisterDb(f.root, r),
                                                static_cast<std::int16_t>(r));
        const std::optional<double> serverCpu1 = processCpuSeconds(pid);
        std::printf("pg: %ld statements, %ld round trips (%.2f and %.2f per line)", db.statements(),
                    db.roundTrips(), lines ? double(db.statements()) / double(lines) : 0.0,
                    lines ? double(db.roundTrips()) / double(lines) : 0.0);
        if (serverCpu0 && serverCpu1) std::printf(", server cpu %.3f s", *serverCpu1 - *serverCpu0);
        std::printf("\n");
        return lines;
    });
}
