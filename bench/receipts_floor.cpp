// The floor of the receipt import: the reads and writes that the import issues for each
// waiting receipt line (duplicate check, catalogue and department finds, the VAT rate, the
// sale line insert, the article and barcode stock updates, the last-sale update, the points
// of loyalty lines and the register mark) as bare prepared statements, in one transaction
// per register. Works on a demo store laid out as qor3-demo writes it.
//
// Usage: qor3-bench-receipts-floor ROOT     Prints "floor: <seconds> s, <lines> lines".

#include <sqlite3.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

[[noreturn]] void fail(sqlite3* db, const std::string& what) {
    throw std::runtime_error(what + ": " + sqlite3_errmsg(db));
}

void exec(sqlite3* db, const std::string& sql) {
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) fail(db, sql);
}

sqlite3* openDb(const fs::path& file) {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
        fail(db, "open " + file.string());
    sqlite3_busy_timeout(db, 5000);
    exec(db, "PRAGMA journal_mode=DELETE");
    exec(db, "PRAGMA synchronous=FULL");
    exec(db, "PRAGMA cache_size=-32768");
    return db;
}

class Stmt {
  public:
    Stmt(sqlite3* db, const std::string& sql) : db_(db) {
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &s_, nullptr) != SQLITE_OK) fail(db, sql);
    }
    ~Stmt() { sqlite3_finalize(s_); }
    Stmt& reset() {
        sqlite3_reset(s_);
        sqlite3_clear_bindings(s_);
        n_ = 0;
        return *this;
    }
    Stmt& text(const std::string& v) {
        sqlite3_bind_text(s_, ++n_, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
        return *this;
    }
    Stmt& num(double v) {
        sqlite3_bind_double(s_, ++n_, v);
        return *this;
    }
    Stmt& integer(long long v) {
        sqlite3_bind_int64(s_, ++n_, v);
        return *this;
    }
    Stmt& null() {
        sqlite3_bind_null(s_, ++n_);
        return *this;
    }
    bool row() {
        const int rc = sqlite3_step(s_);
        if (rc == SQLITE_ROW) return true;
        if (rc != SQLITE_DONE) fail(db_, sqlite3_sql(s_));
        return false;
    }
    void run() {
        row();
        sqlite3_reset(s_);
    }
    // Index of a result column by name, looked up once per statement and name.
    int at(const char* name) {
        for (auto& [n, i] : names_)
            if (n == name) return i;
        for (int i = 0; i < sqlite3_column_count(s_); ++i)
            if (sqlite3_stricmp(sqlite3_column_name(s_, i), name) == 0) {
                names_.push_back({name, i});
                return i;
            }
        throw std::runtime_error(std::string("no column ") + name);
    }
    double d(const char* n) { return d(at(n)); }
    long long i(const char* n) { return i(at(n)); }
    std::string t(const char* n) { return t(at(n)); }
    bool isNull(const char* n) { return isNull(at(n)); }
    double d(int i) { return sqlite3_column_double(s_, i); }
    long long i(int c) { return sqlite3_column_int64(s_, c); }
    bool isNull(int c) { return sqlite3_column_type(s_, c) == SQLITE_NULL; }
    std::string t(int c) {
        const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(s_, c));
        return p ? std::string(p, static_cast<std::size_t>(sqlite3_column_bytes(s_, c))) : "";
    }

  private:
    sqlite3* db_;
    sqlite3_stmt* s_ = nullptr;
    int n_ = 0;
    std::vector<std::pair<const char*, int>> names_;
};

struct BackOffice {
    sqlite3* db;
    Stmt dup, lastHeader, lastBns, counter, counterUp, counterNew, header, byDesc, barcode,
        barcodePrefix, article, department, catalogue, cataloguePrefix, rate, insertLine, stock,
        stockUp, barcodeStock, barcodeUp, lastSale, lastSaleUp, customer, customerUp, till, tillUp,
        move, moveNew;
    explicit BackOffice(sqlite3* d)
        : db(d),
          dup(d,
              "select rowid from venmo where cassa = ? and numsco = ? and numscons = ? and "
              "orainsec = ? and bdator >= ? and bdator < ?"),
          lastHeader(d,
                     "select numero, dataor from vente where anno = ? and agente = ? order by "
                     "dataor desc, numero desc limit 1"),
          lastBns(d,
                  "select bns from venmo where bannoc = ? and bnumer = ? order by bnumer desc, "
                  "bns desc limit 1"),
          counter(d,
                  "select rowid, ultnum from numeri where codutente = 1 and anno = ? and tipo "
                  "= 'VE'"),
          counterUp(d, "update numeri set ultnum = ? where rowid = ?"),
          counterNew(d,
                     "insert into numeri (codutente, anno, tipo, descrizione, ultnum) values "
                     "(1, ?, 'VE', 'Vendite', 1)"),
          header(d,
                 "insert into vente (codutente, anno, numero, dataor, cliente, dsccliente, "
                 "codsede, dscsede, commesso, annofa, numfa, causa, spese, bolli, agente, "
                 "tipodoc, colli, peso, omaggio) values (1, ?, ?, ?, 0, 'Vendita Casse', 0, "
                 "'desedew', 0, 0, 0, 'Vendita', 0, 0, ?, 'VENDITE', 0, 0, 0)"),
          byDesc(d, "select * from codean where trim(substr(desart,1,25)) = ?"),
          barcode(d, "select * from codean where eanare = ?"),
          barcodePrefix(d,
                        "select * from codean where eanare >= ? and eanare < ? and "
                        "substr(eanare,1,7) = ?"),
          article(d, "select * from listi01 where codart = ?"),
          department(d, "select * from reparti where codice = ?"),
          catalogue(d,
                    "select codean.codare, listi01.umart, listi01.cofart, listi01.cosmp, "
                    "listi01.ivart, listi01.przpub, pezzix from codean inner join listi01 on "
                    "(codean.codare = listi01.codart) where codean.eanare = ?"),
          cataloguePrefix(d,
                          "select codean.codare, listi01.umart, listi01.cofart, "
                          "listi01.cosmp, listi01.ivart, listi01.przpub, pezzix from codean "
                          "inner join listi01 on (codean.codare = listi01.codart) where "
                          "codean.eanare >= ? and codean.eanare < ? and "
                          "substr(codean.eanare,1,12) = ?"),
          rate(d, "select perce from aliquote where codali = ?"),
          insertLine(d,
                     "insert into venmo (codute, bannoc, bnumer, bns, bdator, articoli, "
                     "unitam, prezzo, costof, cosmp, quantita, tipmov, descrizione, iva, "
                     "totrig, totiva, eanrig, colli, codafo, przpro, sconto, commesso, "
                     "dscColore, taglia, desfor, desgru, annobo, numbo, provvi, codrep, "
                     "desrep, ricarica, totcos, numsco, numscons, orainsec, ora, numcas, "
                     "cassa, bflag2, scopro, tessera, descli, pivacli, codfis, tipobattuta, "
                     "bflag1) values (1, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, "
                     "'.', 0, 0, 1, '1', ?, ' ', ' ', 0, 0, 0, ?, ' ', 0, ?, ?, ?, ?, ?, ?, "
                     "?, ' ', 0, ?, null, null, null, null, 'E')"),
          stock(d, "select rowid, * from listi01 where codart = ?"),
          stockUp(d,
                  "update listi01 set qven = ?, qgia = ?, valgia = ?, cosmp = ? where rowid "
                  "= ?"),
          barcodeStock(d, "select rowid, * from codean where eanare = ?"),
          barcodeUp(d, "update codean set even = ?, egia = ?, flagean = ' ' where rowid = ?"),
          lastSale(d, "select rowid, * from listi01 where codart = ?"),
          lastSaleUp(d, "update listi01 set dultven = ?, qultven = ? where rowid = ?"),
          customer(d, "select rowid, * from clienti where tessera = ?"),
          customerUp(d,
                     "update clienti set punticum = ?, puntisca = ?, puntisal = ?, flagagg = "
                     "'A', trasmesso = 'R', dataagg = ? where rowid = ?"),
          till(d, "select rowid, * from casse where numero = ?"),
          tillUp(d,
                 "update casse set datauap = ?, aggiornopuntidacassa = 'NONFA' where rowid = "
                 "?"),
          move(d,
               "select rowid from movtessere where tessera = ? and numsco = ? and numcassa = ? "
               "and tipo = ? and data >= ? and data < ?"),
          moveNew(d,
                  "insert into movtessere (tessera, data, numsco, numcassa, tipo, ora, punti, "
                  "descli) values (?, ?, ?, ?, ?, ?, ?, '')") {}
};

std::string upperBound(std::string p) {
    p.back() = static_cast<char>(p.back() + 1);
    return p;
}

// The day after an ISO day "YYYY-MM-DD": the end of its half-open range.
std::string nextDay(const std::string& day) {
    std::tm t{};
    std::sscanf(day.c_str(), "%d-%d-%d", &t.tm_year, &t.tm_mon, &t.tm_mday);
    t.tm_year -= 1900;
    t.tm_mon -= 1;
    t.tm_mday += 1;
    t.tm_hour = 12;
    const std::time_t at = timegm(&t);
    std::tm n{};
    gmtime_r(&at, &n);
    char out[48];
    std::snprintf(out, sizeof out, "%04d-%02d-%02d", n.tm_year + 1900, n.tm_mon + 1, n.tm_mday);
    return out;
}

int secondsOf(const std::string& t) {
    int h = 0, m = 0, s = 0;
    std::sscanf(t.c_str(), "%d:%d:%d", &h, &m, &s);
    return h * 3600 + m * 60 + s;
}

long importRegister(BackOffice& b, const fs::path& registerFile, int reg, int year,
                    const std::string& today) {
    sqlite3* r = openDb(registerFile);
    struct Closer {
        sqlite3* db;
        ~Closer() { sqlite3_close_v2(db); }
    } closer{r};
    exec(b.db, "BEGIN");
    exec(r, "BEGIN");
    Stmt lines(r,
               "select rowid, * from movimenti WHERE bflag3 = 'S' and aggiornogiacenza = 'N' "
               "order by bdator, bnumer,bora ");
    Stmt mark(r, "update movimenti set aggiornogiacenza = 'S' where rowid = ?");

    std::string saleDay;
    long long number = 0, lineNumber = 0;
    if (b.lastHeader.reset().integer(year).integer(reg).row()) {
        saleDay = b.lastHeader.t("dataor");
        number = b.lastHeader.i("numero");
        if (b.lastBns.reset().integer(year).integer(number).row()) lineNumber = b.lastBns.i(0);
    }
    b.lastHeader.reset();
    b.lastBns.reset();

    long imported = 0;
    while (lines.row()) {
        const long long rowid = lines.i(0);
        const std::string bdator = lines.t("bdator"), bora = lines.t("bora"),
                          eanrig = lines.t("eanrig"), descr = lines.t("descrizione");
        const long long bnumer = lines.i("bnumer"), bns = lines.i("bns"),
                        codrep = lines.i("codrep"), tipo = lines.i("tiporecord"),
                        cassa = lines.i("numcassa");
        const double qty = lines.d("quantita"), price = lines.d("prezzo"),
                     total = lines.d("totrig");
        const bool hasCard = !lines.isNull("tessera");
        const std::string card = lines.t("tessera");
        const int secs = secondsOf(bora);

        const std::string dayEnd = nextDay(bdator);
        const bool dup = b.dup.reset()
                             .integer(cassa)
                             .integer(bnumer)
                             .integer(bns)
                             .integer(secs)
                             .text(bdator)
                             .text(dayEnd)
                             .row();
        b.dup.reset();
        if (dup) {
            mark.reset().integer(rowid).run();
            continue;
        }
        if (bdator != saleDay) {
            if (b.counter.reset().integer(year).row()) {
                number = b.counter.i("ultnum") + 1;
                const long long cr = b.counter.i(0);
                b.counter.reset();
                b.counterUp.reset().integer(number).integer(cr).run();
            } else {
                b.counter.reset();
                number = 1;
                b.counterNew.reset().integer(year).run();
            }
            b.header.reset().integer(year).integer(number).text(bdator).integer(reg).run();
            saleDay = bdator;
            lineNumber = 0;
        }

        // Article resolution: description, department, department VAT, catalogue.
        std::string ean = eanrig.substr(0, 13);
        ean.resize(13, ' ');
        if (ean == std::string(13, '\0')) {
            std::string d25 = descr.substr(0, 25);
            d25.erase(0, d25.find_first_not_of(' '));
            d25.erase(d25.find_last_not_of(' ') + 1);
            if (b.byDesc.reset().text(d25).row()) ean = b.byDesc.t("eanare");
            b.byDesc.reset();
        }
        long long dept = codrep, articleCode = 0;
        const std::string p7 = ean.substr(0, 7);
        Stmt& bc = ean[0] == '2' ? b.barcodePrefix.reset().text(p7).text(upperBound(p7)).text(p7)
                                 : b.barcode.reset().text(ean);
        if (bc.row()) {
            if (b.article.reset().integer(bc.i("codare")).row()) dept = b.article.i("codrep");
            b.article.reset();
        }
        bc.reset();
        long long vat = 0;
        if (b.department.reset().integer(dept).row())
            vat = b.department.isNull("iva") ? 10 : b.department.i("iva");
        b.department.reset();

        double quantity = qty, cost = price;
        std::string unit = "PZ";
        Stmt* cat = &b.catalogue.reset().text(ean);
        bool found = cat->row();
        if (!found) {
            cat->reset();
            const std::string p12 = eanrig.substr(0, 7) + "00000";
            cat = &b.cataloguePrefix.reset().text(p12).text(upperBound(p12)).text(p12);
            found = cat->row();
            if (found)
                quantity =
                    cat->d("przpub") != 0 ? std::round(price / cat->d("przpub") * 1000) / 1000 : 0;
        } else {
            quantity = qty * (cat->isNull("pezzix") ? 1 : cat->d("pezzix"));
        }
        if (found) {
            articleCode = cat->i("codare");
            unit = cat->isNull("umart") ? "PZ" : cat->t("umart");
            cost = cat->d("cofart");
            if (!cat->isNull("ivart")) vat = cat->i("ivart");
        }
        cat->reset();

        char iva[24];
        std::snprintf(iva, sizeof iva, "%02lld", vat);
        int percent = 0;
        if (b.rate.reset().text(iva).row()) percent = static_cast<int>(b.rate.i(0));
        b.rate.reset();

        ++lineNumber;
        b.insertLine.reset()
            .integer(year)
            .integer(number)
            .integer(lineNumber)
            .text(bdator)
            .integer(articleCode)
            .text(unit)
            .num(price)
            .num(cost)
            .num(cost)
            .num(quantity)
            .text(tipo <= 10 ? "AR" : " ")
            .text(descr.substr(0, 50))
            .text(iva)
            .num(std::round(total * 100 / (100 + percent) * 100) / 100)
            .num(total)
            .text(eanrig)
            .num(qty)
            .integer(tipo)
            .integer(dept)
            .num(cost * quantity)
            .integer(bnumer)
            .integer(bns)
            .integer(secs)
            .text(bora)
            .integer(cassa)
            .integer(cassa)
            .text(hasCard ? card : "")
            .run();

        // Stock of the article and of its barcode, then the last sale.
        if (articleCode != 0 && b.stock.reset().integer(articleCode).row()) {
            const long long ar = b.stock.i(0);
            const double qven = b.stock.d("qven") + quantity;
            const double qgia = b.stock.d("qinv") + b.stock.d("qacq") - b.stock.d("qres") - qven;
            const double cofart = b.stock.d("cofart");
            b.stock.reset();
            b.stockUp.reset().num(qven).num(qgia).num(qgia * cofart).num(cofart).integer(ar).run();
            if (b.barcodeStock.reset().text(eanrig.substr(0, 13)).row()) {
                const long long er = b.barcodeStock.i(0);
                const double even = b.barcodeStock.d("even") + quantity;
                const double egia = b.barcodeStock.d("einv") + b.barcodeStock.d("eacq") -
                                    b.barcodeStock.d("eres") - even;
                b.barcodeStock.reset();
                b.barcodeUp.reset().num(even).num(egia).integer(er).run();
            }
            b.barcodeStock.reset();
        }
        b.stock.reset();
        if (b.lastSale.reset().integer(articleCode).row()) {
            const long long ar = b.lastSale.i(0);
            const double q =
                (b.lastSale.t("dultven") == bdator ? b.lastSale.d("qultven") : 0) + quantity;
            b.lastSale.reset();
            b.lastSaleUp.reset().text(bdator).num(std::round(q * 1000) / 1000).integer(ar).run();
        }
        b.lastSale.reset();

        // Points of a loyalty line: customer, register, card movement.
        if (hasCard && (tipo == 23 || tipo == 24)) {
            const long long points = std::llround(quantity);
            if (b.customer.reset().text(card).row()) {
                const long long cr = b.customer.i(0);
                long long cum = b.customer.i("punticum"), sca = b.customer.i("puntisca");
                (tipo == 23 ? cum : sca) += points;
                b.customer.reset();
                b.customerUp.reset()
                    .integer(cum)
                    .integer(sca)
                    .integer(cum - sca)
                    .text(today)
                    .integer(cr)
                    .run();
            }
            b.customer.reset();
            const bool known = b.move.reset()
                                   .text(card)
                                   .integer(bnumer)
                                   .integer(cassa)
                                   .integer(tipo)
                                   .text(bdator)
                                   .text(dayEnd)
                                   .row();
            b.move.reset();
            if (!known) {
                b.moveNew.reset()
                    .text(card)
                    .text(bdator)
                    .integer(bnumer)
                    .integer(cassa)
                    .integer(tipo)
                    .text(bora)
                    .num(qty)
                    .run();
            }
            if (b.till.reset().integer(cassa).row()) {
                const long long tr = b.till.i(0);
                b.till.reset();
                b.tillUp.reset().text(today).integer(tr).run();
            }
            b.till.reset();
        }
        mark.reset().integer(rowid).run();
        ++imported;
    }
    lines.reset();
    mark.reset();
    exec(b.db, "COMMIT");
    exec(r, "COMMIT");
    return imported;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s ROOT\n", argv[0]);
        return 2;
    }
    try {
        const fs::path root = argv[1];
        const std::time_t now = std::time(nullptr);
        std::tm tm{};
        localtime_r(&now, &tm);
        char today[16];
        std::strftime(today, sizeof today, "%Y-%m-%d", &tm);

        const auto start = std::chrono::steady_clock::now();
        sqlite3* main = openDb(root / "C" / "kelvo" / "dati.mdb");
        exec(main, "ATTACH '" + (root / "C" / "kelvo" / "vendite.mdb").string() + "' AS vendite");
        exec(main, "ATTACH '" + (root / "C" / "kelvo" / "fidel.mdb").string() + "' AS fidel");
        for (const char* s : {"vendite", "fidel"}) {
            exec(main, std::string("PRAGMA ") + s + ".journal_mode=DELETE");
            exec(main, std::string("PRAGMA ") + s + ".synchronous=FULL");
        }
        long lines = 0;
        {
            BackOffice b(main);
            for (int reg = 1; reg <= 5; ++reg)
                lines += importRegister(b,
                                        root / "UNC" / ("127.0.0." + std::to_string(reg)) /
                                            "cassa" / "archivi" / "cassa.mdb",
                                        reg, tm.tm_year + 1900, today);
        }
        sqlite3_close_v2(main);
        const double s =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        std::printf("floor: %.3f s, %ld lines\n", s, lines);
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "qor3-bench-receipts-floor: %s\n", e.what());
        return 1;
    }
}
