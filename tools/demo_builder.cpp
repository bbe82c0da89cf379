/*
 * Builds a complete demo store: company, main, sales and loyalty databases, then one database per
 * register with barcodes, invoices and receipt lines waiting in it. buildDemoStore() checks the
 * options and hands over to DemoWriter, which first makes the catalogue in memory and then draws
 * the rows from it. All random choices come from one seeded generator in a fixed order, so an
 * added or removed draw changes the data after it. The customers must be written before the
 * registers, because loyalty lines spend the point balances set there.
 */
#include "demo_builder.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <fstream>
#include <map>
#include <optional>
#include <random>
#include <stdexcept>
#include <vector>

#include "batch_insert.h"
#include "db/session.h"
#include "demo_ddl.h"
#include "ean.h"
#include "platform/paths.h"
#include "values/dates.h"

namespace qor3::demo {
namespace {

using values::Value;
namespace fs = std::filesystem;

constexpr const char* kCompany = "C:\\vask\\kelvo.mdb";
constexpr const char* kMain = "C:\\kelvo\\dati.mdb";
constexpr const char* kSales = "C:\\kelvo\\vendite.mdb";
constexpr const char* kLoyalty = "C:\\kelvo\\fidel.mdb";
constexpr const char* kLogFolder = "C:\\kelvo\\bkp";
constexpr int kCustomers = 50;

std::string registerPath(int n) {
    return fmt::format("\\\\127.0.0.{}\\cassa\\archivi\\cassa.mdb", n);
}
std::string flagFilePath(int n) { return fmt::format("\\\\127.0.0.{}\\cash\\cisonodati.txt", n); }

// Amounts are added and rounded as whole cents and turned into a fraction only here, when written:
// 1234 becomes 12.34.
Value money(long cents) { return Value(static_cast<double>(cents) / 100.0); }
// The width of long differs between platforms; the cast gives Value the same integer type on each
// of them.
Value integer(long v) { return Value(static_cast<std::int64_t>(v)); }

// Net amount of a total that includes VAT at `percent`, in cents, halves away from zero.
long netOf(long grossCents, int percent) {
    // Adding half the divisor before dividing rounds to the nearest cent. For 999 at 22 per cent:
    // 99900 + 61 = 99961, divided by 122 is 819, which leaves 180 of tax.
    const long num = grossCents * 100;
    const long den = 100 + percent;
    return (num + den / 2) / den;
}

struct Department {
    int code;
    const char* name;
    std::optional<int> vat;  // Null for a department without its own VAT code
    bool weighed;            // sells goods by weight with price-embedded codes
};
// Articles keep pointers into this table. It needs at least one weighed and one plain department,
// as makeCatalogue() draws from both groups. A new VAT rate here also needs a row in aliquote, see
// writeMain().
const Department kDepartments[] = {
    {1, "ALIMENTARI", 4, false}, {2, "BEVANDE", 22, false},         {3, "DROGHERIA", 22, false},
    {4, "ORTOFRUTTA", 4, true},  {5, "MACELLERIA", 10, true},       {6, "PANETTERIA", 4, false},
    {7, "SURGELATI", 10, false}, {8, "VARIE", std::nullopt, false},
};

const char* const kProducts[] = {"LATTE",  "PASTA",  "RISO",    "BISCOTTI", "CAFFE",   "ACQUA",
                                 "BIRRA",  "VINO",   "OLIO",    "SUGO",     "TONNO",   "FARINA",
                                 "YOGURT", "BURRO",  "GRANA",   "PANE",     "CRACKER", "GELATO",
                                 "SAPONE", "SPUGNE", "PISELLI", "FAGIOLI",  "MIELE",   "ACETO"};
const char* const kWeighedProducts[] = {"MELE",   "PERE",  "BANANE", "PATATE",   "POMODORI",
                                        "BOVINO", "POLLO", "SUINO",  "SALSICCIA"};
const char* const kBrands[] = {"BUONO", "SOLE", "VALLE", "ORO", "NONNA", "ALPINA", "MARE", "CAMPO"};
const char* const kSizes[] = {"500G", "1KG", "1L", "250G", "6X1,5L", "400G", "750ML", "100G"};
const char* const kGroups[] = {"FRESCHI", "SECCHI", "LIQUIDI", "CURA CASA"};
const char* const kNames[] = {"ROSSI MARIO",   "BIANCHI ANNA", "VERDI LUCA",  "ESPOSITO GIULIA",
                              "RUSSO PAOLO",   "COLOMBO SARA", "RICCI MARCO", "MARINO ELENA",
                              "GRECO GIORGIO", "BRUNO CHIARA"};

template <typename T, std::size_t N>
const T& pick(std::mt19937& rng, const T (&list)[N]) {
    // The bounds of the distribution are inclusive, hence N - 1.
    return list[std::uniform_int_distribution<std::size_t>(0, N - 1)(rng)];
}
// Both ends can be drawn, and lo must not be above hi. Callers whose upper end varies have to make
// sure of that, as the loyalty lines do.
int between(std::mt19937& rng, int lo, int hi) {
    return std::uniform_int_distribution<int>(lo, hi)(rng);
}

// One catalogue entry, the common source for the main database and for the registers, so that
// barcodes, prices and departments agree between them.
struct Article {
    int code;
    std::string desart;
    const Department* dept;
    int vat;
    long priceCents;  // per piece, or per kilogram for weighed goods
    long costCents;
    std::string barcode;      // 13 characters, or 8 for EAN-8 articles
    std::string packBarcode;  // "" when the article has no pack
    int packPieces = 1;
    long stock;
};

// "04" and ten digits make twelve, to which the check digit is added; customer 7 starts from
// 040000000007. The customer table and the loyalty lines both call this, which is what makes their
// cards match.
std::string cardNumber(int customer) { return withCheckDigit(fmt::format("04{:010d}", customer)); }

// The catalogue, deterministic for the seed.
std::vector<Article> makeCatalogue(std::mt19937& rng, int count) {
    std::vector<const Department*> weighed, plain;
    for (const auto& d : kDepartments) (d.weighed ? weighed : plain).push_back(&d);
    std::vector<Article> out;
    out.reserve(static_cast<std::size_t>(count));
    for (int code = 1; code <= count; ++code) {
        Article a;
        a.code = code;
        // One article in twenty is sold by weight; a tiny catalogue still gets one.
        const bool byWeight = code % 20 == 0 || (count < 20 && code == count);
        a.dept = byWeight
                     ? weighed[static_cast<std::size_t>(between(rng, 0, int(weighed.size()) - 1))]
                     : plain[static_cast<std::size_t>(between(rng, 0, int(plain.size()) - 1))];
        // A department without VAT of its own gives its articles 22.
        a.vat = a.dept->vat.value_or(22);
        // The code sits within the first 25 characters, so descriptions differ there.
        a.desart = byWeight ? fmt::format("{} {} AL KG", pick(rng, kWeighedProducts), code)
                            : fmt::format("{} {} {} {}", pick(rng, kProducts), pick(rng, kBrands),
                                          code, pick(rng, kSizes));
        // In cents: 1.49 to 24.90 per kilogram for weighed goods, 0.39 to 29.99 for a piece.
        a.priceCents = byWeight ? between(rng, 149, 2490) : between(rng, 39, 2999);
        // Between 55 and 80 per cent of the price, rounded down, so the margin is always positive:
        // 999 at 70 per cent costs 699.
        a.costCents = a.priceCents * between(rng, 55, 80) / 100;
        a.stock = between(rng, 10, 200);
        // Weighed goods get a code with price 0, as the real price is set at each sale. Codes
        // ending in 3 get a short one: article 13 gives 5000013 plus the check digit, eight in
        // all. The rest start with 800, packs with 801 and codes new at a register with 803, so
        // the groups cannot collide.
        if (byWeight)
            a.barcode = priceEmbeddedCode(code, 0);
        else if (code % 10 == 3)
            a.barcode = withCheckDigit(fmt::format("5{:06d}", code));
        else
            a.barcode = withCheckDigit(fmt::format("800{:09d}", code));
        // Articles 1, 51 and 101 have packs of 12, articles 26 and 76 packs of 6. These codes are
        // never multiples of 20, so the weight test matters only for a catalogue of one article,
        // whose article 1 is weighed.
        if (!byWeight && code % 25 == 1) {
            a.packPieces = code % 50 == 1 ? 12 : 6;
            a.packBarcode = withCheckDigit(fmt::format("801{:09d}", code));
        }
        out.push_back(std::move(a));
    }
    return out;
}

// Writes the whole store in a single run(). What the steps share is kept in members: the
// generator, the catalogue with its two lists of pointers, the point balances and the summary that
// each step adds to.
class DemoWriter {
  public:
    // Members are set up in the order of their declaration, which matters here: the session takes
    // the path mapper, and the ISO text is made from the date.
    DemoWriter(const DemoOptions& o, const platform::LocalTime& today)
        : o_(o),
          rng_(o.seed),
          paths_(o.root, o.root / "C"),
          session_(paths_),
          today_{today.year, today.month, today.day},
          todayIso_(values::isoDate(today_)) {}

    // The catalogue comes first because the later steps pick from it, and the main database comes
    // before the registers because it fills the balances that their loyalty lines use.
    DemoSummary run() {
        fs::create_directories(o_.root / "C");
        catalogue_ = makeCatalogue(rng_, o_.articles);
        // These are pointers into catalogue_, so it must not grow or be reordered from here on.
        for (const auto& a : catalogue_) (a.dept->weighed ? weighed_ : plain_).push_back(&a);
        // Without this the plain list would be empty and pickIndex() would be asked for an index
        // into nothing.
        if (plain_.empty()) plain_ = weighed_;  // a one-article catalogue

        writeCompany();
        writeMain();
        create(kSales, "vendite");
        create(kLoyalty, "fidel");
        fs::create_directories(paths_.toHost(kLogFolder));
        for (int r = 1; r <= o_.registers; ++r) writeRegister(r);
        // Register 0 means that no flag file is written.
        if (o_.flagRegister > 0) writeFlagFile(o_.flagRegister);
        return summary_;
    }

  private:
    // The database is created at its host path, while later statements name it by its store path;
    // both lead to the same file through the path mapper. The folder is made first, as the first
    // file of a drive or share has none yet.
    void create(const std::string& path, std::string_view kind) {
        const fs::path host = paths_.toHost(path);
        fs::create_directories(host.parent_path());
        // One transaction for the whole script: one disk sync instead of one per statement.
        db::Session::createDatabase(host, "BEGIN;\n" + std::string(ddlOf(kind)) + "\nCOMMIT;\n");
    }

    // Everything written to one database commits at once.
    template <typename Fill>
    void inTransaction(const std::string& path, Fill fill) {
        // A page cache large enough that a catalogue of 10^5 articles and its indexes are
        // built in memory and written once at the commit.
        session_.execute(path, "PRAGMA cache_size = -262144");
        db::Transaction t(session_, path);
        fill();
        t.commit();
        session_.close(path);
    }

    void writeCompany() {
        create(kCompany, "kelvo");
        inTransaction(kCompany, [&] {
            // The path in this row has to stay equal to kMain, because it tells where the main
            // database is.
            session_.execute(
                kCompany, "INSERT INTO \"società\" (codute, \"database\", ragsoc) VALUES (?, ?, ?)",
                {1, "C:\\kelvo\\dati.mdb", "SUPERMERCATO DEMO"});
            session_.execute(kCompany, "INSERT INTO inizio (codute) VALUES (?)", {1});
        });
    }

    void writeMain() {
        create(kMain, "dati");
        inTransaction(kMain, [&] {
            session_.execute(kMain, "INSERT INTO automa (codice, aaa) VALUES (?, ?)", {1, "1"});
            session_.execute(kMain, "INSERT INTO utenti (codutente, nrpos) VALUES (?, ?)",
                             {1, o_.registers});
            // registerPath() also decides where writeRegister() creates each file, so the paths
            // listed here lead to existing databases.
            for (int r = 1; r <= o_.registers; ++r)
                session_.execute(kMain,
                                 "INSERT INTO casse (numero, descrizione, percorsoint, "
                                 "aggiornopuntidacassa) VALUES (?, ?, ?, ?)",
                                 {r, fmt::format("CASSA {}", r), registerPath(r), ""});
            // The three rates used by the departments. The code is text with two digits, so 4 is
            // stored as "04", the form the invoice lines use as well.
            for (int vat : {4, 10, 22})
                session_.execute(
                    kMain, "INSERT INTO aliquote (codali, perce, descrizione) VALUES (?, ?, ?)",
                    {fmt::format("{:02d}", vat), vat, fmt::format("IVA {}%", vat)});
            // Department 8 is stored with a null rate, although its articles carry 22.
            for (const auto& d : kDepartments)
                session_.execute(kMain,
                                 "INSERT INTO reparti (codice, descrizione, iva) VALUES (?, ?, ?)",
                                 {d.code, d.name, d.vat ? Value(*d.vat) : Value()});
            const int year = today_.year;
            // Two counters for the current year, both starting from 0.
            session_.execute(
                kMain,
                "INSERT INTO numeri (codutente, anno, tipo, descrizione, ultnum) VALUES "
                "(1, ?, 'VE', 'Vendite', 0), (1, ?, 'FT', 'Fatture', 0)",
                {year, year});
            writeArticles();
            writeCustomers();
        });
    }

    void writeArticles() {
        // Values are matched to columns by position alone. add() rejects a row of the wrong
        // length, but two values swapped would go unnoticed, so a change to this list needs the
        // same change in the row below. With 50 columns a statement takes 80 rows.
        BatchInsert listi(
            session_, kMain, "listi01",
            {"codart",    "desart", "umart",  "ricart", "przart",  "przpub",  "imbart",  "ivart",
             "cobart",    "sc1art", "sc2art", "sc3art", "cofart",  "cosiva",  "fl1art",  "desfor",
             "desgru",    "dessot", "colli",  "tipart", "annoco",  "qinv",    "qacq",    "qres",
             "qven",      "qgia",   "datreg", "colore", "codafo",  "cosmp",   "scopro",  "przpro",
             "valgia",    "desrep", "descas", "codrep", "qultord", "qultven", "qultcar", "marg",
             "quaco",     "codgru", "datagg", "codpro", "numpro",  "stapro",  "sel",     "note",
             "flag_peso", "umquaco"});
        BatchInsert codean(
            session_, kMain, "codean",
            {"eanare",  "codare", "einv",    "eacq",   "eres",   "even",   "egia",    "desart",
             "flagean", "neti",   "codafo",  "qtaord", "pezzix", "prezzo", "prezzox", "stato",
             "aggi",    "soglia", "omaggio", "puntif", "scoval", "codpro", "mix",     "sconto"});
        for (const Article& a : catalogue_) {
            const bool byWeight = a.dept->weighed;
            const std::string unit = byWeight ? "KG" : "PZ";
            // Spreads the articles over 37 suppliers: article 40 gives 40 % 37 + 1 = 4, so F0004.
            // The invoice lines repeat the formula and must stay in step with it.
            const std::string supplier = fmt::format("F{:04d}", a.code % 37 + 1);
            const int group = a.code % 4;
            // Articles 7, 37, 67 and so on are marked as being on offer.
            const bool onOffer = a.code % 30 == 7;
            // The stock goes into both qinv and qgia, with the quantities between them at 0. The
            // cost with VAT is rounded down: 699 at 22 per cent is 699 + 153 = 852. Cutting the
            // description at 20 bytes splits no character, because the product, brand and size
            // names are plain ASCII.
            listi.add({a.code,
                       a.desart,
                       unit,
                       0,
                       money(a.priceCents),
                       money(a.priceCents),
                       1,
                       a.vat,
                       0,
                       0,
                       0,
                       0,
                       money(a.costCents),
                       money(a.costCents + a.costCents * a.vat / 100),
                       "0",
                       fmt::format("FORNITORE {}", a.code % 37 + 1),
                       kGroups[group],
                       ".",
                       0,
                       "1",
                       today_.year,
                       integer(a.stock),
                       0,
                       0,
                       0,
                       integer(a.stock),
                       todayIso_,
                       "0",
                       supplier,
                       money(a.costCents),
                       0,
                       0,
                       Value(static_cast<double>(a.stock * a.costCents) / 100.0),
                       a.dept->name,
                       a.desart.substr(0, 20),
                       a.dept->code,
                       0,
                       0,
                       0,
                       money(a.priceCents - a.costCents),
                       1,
                       group + 1,
                       todayIso_,
                       "0",
                       onOffer ? 1 : 0,
                       "",
                       "",
                       "",
                       byWeight ? "1" : "0",
                       unit});
            auto barcodeRow = [&](const std::string& ean, const std::string& desart, int pieces,
                                  long stock) {
                // A quarter of the barcodes came from a register once and follow its changes.
                const std::string aggi = a.code % 4 == 0 ? "A" : "";
                // The price is per piece and the next one for the whole barcode, so a pack of 12
                // at 1.50 holds 1.50 and 18.00.
                codean.add({ean,
                            a.code,
                            integer(stock),
                            0,
                            0,
                            0,
                            integer(stock),
                            desart,
                            "S",
                            "1",
                            supplier,
                            0,
                            pieces,
                            money(a.priceCents),
                            money(a.priceCents * pieces),
                            "R",
                            aggi,
                            0,
                            0,
                            0,
                            0,
                            "0",
                            "0",
                            0});
            };
            // The single piece carries the whole stock and the pack 0, so the quantity is not
            // counted twice.
            barcodeRow(a.barcode, a.desart, 1, a.stock);
            if (!a.packBarcode.empty())
                barcodeRow(a.packBarcode, fmt::format("CONF.{} {}", a.packPieces, a.desart),
                           a.packPieces, 0);
        }
        // Both batches must be flushed before they go out of scope, or the rows still pending
        // would be lost. rows() counts what was added, so the totals are right only because of
        // these flushes.
        listi.flush();
        codean.flush();
        summary_.articles = listi.rows();
        summary_.barcodes = codean.rows();
    }

    void writeCustomers() {
        BatchInsert clienti(session_, kMain, "clienti",
                            {"codice", "ragsoc", "tessera", "punticum", "puntisca", "puntisal",
                             "flagagg", "trasmesso"});
        for (int c = 1; c <= kCustomers; ++c) {
            const int earned = between(rng_, 0, 3000);
            // Drawn up to the points earned, so no balance starts below zero.
            const int redeemed = between(rng_, 0, earned);
            clienti.add({c, fmt::format("{} {}", pick(rng_, kNames), c), cardNumber(c), earned,
                         redeemed, earned - redeemed, "", "T"});
            // Indexed by customer number; slot 0 stays unused. Loyalty lines go on from this
            // value, while the table keeps the balance from before those lines.
            balances_[static_cast<std::size_t>(c)] = earned - redeemed;
        }
        clienti.flush();
        summary_.customers = clienti.rows();
    }

    // Called once per register with the same generator and balances, so what one register redeems
    // is no longer available at the next.
    void writeRegister(int r) {
        const std::string path = registerPath(r);
        create(path, "cassa");
        // The register's share has its cash folder, where the register leaves its day flag.
        fs::create_directories(paths_.toHost(flagFilePath(r)).parent_path());
        inTransaction(path, [&] {
            session_.execute(path, "INSERT INTO Semafori (Flag1) VALUES (0)");
            // The three steps draw from the generator in turn; changing their order would give
            // other data for the same seed.
            writeWaitingBarcodes(r, path);
            writeInvoices(r, path);
            writeReceiptLines(r, path);
        });
    }

    // Half of the waiting barcodes are new to the back office, half change a known one.
    void writeWaitingBarcodes(int r, const std::string& path) {
        BatchInsert codean(session_, path, "codean",
                           {"eanare", "desart", "przpub", "ivart", "codrep", "tipart", "flagagg"});
        // Rounded down, so an odd number gives the extra barcode to the new ones: 5 makes 2 known
        // and 3 new.
        const int known = o_.barcodes / 2;
        // The register and the counter are part of the barcode, so two registers never invent the
        // same one. Register 1 starts from 803010000001. The counter has seven digits, which is
        // where the limit on the barcodes option comes from.
        for (int k = 1; k <= o_.barcodes - known; ++k) {
            const Department& d = *pickPlainDepartment();
            codean.add({withCheckDigit(fmt::format("803{:02d}{:07d}", r, k)),
                        fmt::format("NOVITA CASSA {} ARTICOLO {}", r, k),
                        money(between(rng_, 49, 1999)), d.vat.value_or(22), d.code, "1", "A"});
        }
        for (int k = 0; k < known; ++k) {
            // Drawn with repetition, so one article may wait more than once with different prices.
            const Article& a = *plain_[pickIndex(plain_.size())];
            // Moves the price by -0.20 to +0.40. The lowest catalogue price is 39 cents, which can
            // fall to 19, so the floor of one cent would matter only for prices below 21.
            const long price = std::max(1L, a.priceCents + between(rng_, -20, 40));
            codean.add({a.barcode, a.desart, money(price), a.vat, a.dept->code, "1", "A"});
        }
        codean.flush();
        summary_.waitingBarcodes += codean.rows();
    }

    // Writes three lines per invoice and adds up net and tax by VAT code on the way; the header is
    // made from those sums afterwards, so that it agrees with its lines.
    void writeInvoices(int r, const std::string& path) {
        BatchInsert lines(
            session_, path, "fatmo",
            {"codute",   "bnumer",      "bannoc",   "codtipdoc",   "bns",    "bdator",
             "articoli", "unitam",      "imballo",  "costof",      "cosmp",  "quantita",
             "bflag1",   "bflag2",      "tipmov",   "descrizione", "iva",    "prezzo",
             "totrig",   "totaleivato", "eanrig",   "colli",       "codafo", "scopro",
             "przpro",   "sconto",      "commesso", "dsccolore",   "taglia", "desfor",
             "desgru",   "annobo",      "numbo",    "databo",      "provvi", "codrep"});
        std::vector<std::string> headerColumns = {
            "codutente", "anno",       "numero",  "codtipdoc",    "dataor",  "ora",
            "cliente",   "dsccliente", "codsede", "dscsede",      "codlis",  "fl1ts",
            "regis",     "commesso",   "annofa",  "numfa",        "datafa",  "causa",
            "spese",     "bolli",      "agente",  "codpagamento", "tipodoc", "totale",
            "totimp",    "totiva",     "colli",   "peso",         "note",    "omaggio"};
        // Adds imp01, iva01, ims01 up to imp07, iva07, ims07: 21 columns after the 30 fixed ones.
        for (int slot = 1; slot <= 7; ++slot)
            for (const char* f : {"imp", "iva", "ims"})
                headerColumns.push_back(fmt::format("{}{:02d}", f, slot));
        BatchInsert headers(session_, path, "fatte", headerColumns);

        const int year = today_.year;
        for (int k = 1; k <= o_.invoices; ++k) {
            // The third invoice of register 2 is 2003. Numbers of different registers stay apart
            // as long as k is below 1000, which validate() ensures.
            const int number = r * 1000 + k;
            const int customer = between(rng_, 1, kCustomers);
            // Line 1 names its article; lines 2 and 3 leave it to the barcode.
            struct Line {
                const Article* a;
                bool byCode;
                int qty;
                bool pack;
            };
            // The third line asks for a pack, but few articles have one; otherwise it is sold as a
            // single piece.
            std::vector<Line> items = {
                {plain_[pickIndex(plain_.size())], true, between(rng_, 1, 5), false},
                {plain_[pickIndex(plain_.size())], false, between(rng_, 1, 3), false},
                {plain_[pickIndex(plain_.size())], false, 1, true}};
            // The map keeps the codes in rising order, which is also the order of the header's
            // slots. Three lines can fill at most three of the seven.
            std::map<int, std::pair<long, long>> byVat;  // VAT code -> net, tax (cents)
            long total = 0;
            int bns = 0;
            for (const Line& l : items) {
                const bool pack = l.pack && !l.a->packBarcode.empty();
                const long unit = l.a->priceCents * (pack ? l.a->packPieces : 1);
                const long gross = unit * l.qty;
                // The net is rounded per line and the tax is what remains, so the two add up to
                // the gross exactly: 999 at 22 gives 819 and 180.
                const long net = netOf(gross, l.a->vat);
                byVat[l.a->vat].first += net;
                byVat[l.a->vat].second += gross - net;
                total += gross;
                // A line without an article number gets 0 there and two blanks as its unit; the
                // barcode is then what identifies it.
                lines.add(
                    {1,
                     number,
                     year,
                     "FT",
                     ++bns,
                     todayIso_,
                     l.byCode ? l.a->code : 0,
                     l.byCode ? "PZ" : "  ",
                     1,
                     money(l.a->costCents),
                     money(l.a->costCents),
                     l.qty,
                     "",
                     "",
                     "AR",
                     pack ? fmt::format("CONF.{} {}", l.a->packPieces, l.a->desart) : l.a->desart,
                     fmt::format("{:02d}", l.a->vat),
                     money(unit),
                     money(net),
                     money(gross),
                     pack ? l.a->packBarcode : l.a->barcode,
                     l.qty,
                     fmt::format("F{:04d}", l.a->code % 37 + 1),
                     0,
                     0,
                     0,
                     1,
                     "",
                     "",
                     fmt::format("FORNITORE {}", l.a->code % 37 + 1),
                     kGroups[l.a->code % 4],
                     0,
                     0,
                     Value(),
                     0,
                     l.a->dept->code});
            }
            // Sums of the rounded lines, not a new calculation on the total, which could differ
            // from them by a cent.
            long totalNet = 0, totalTax = 0;
            for (const auto& [vat, amounts] : byVat) {
                totalNet += amounts.first;
                totalTax += amounts.second;
            }
            // The time follows the invoice counter, a minute apart: k = 75 gives 11:15:00. The
            // remainder of 10 keeps the hour between 10 and 19. These 30 values must stay in the
            // order of the fixed header columns.
            std::vector<Value> h = {1,
                                    year,
                                    number,
                                    "FT",
                                    todayIso_,
                                    fmt::format("{:02d}:{:02d}:00", 10 + k / 60 % 10, k % 60),
                                    customer,
                                    fmt::format("{} {}", kNames[customer % 10], customer),
                                    0,
                                    "",
                                    1,
                                    "F",
                                    "",
                                    1,
                                    year,
                                    number,
                                    todayIso_,
                                    "Vendita",
                                    0,
                                    0,
                                    r,
                                    "RD",
                                    "FATTURA",
                                    money(total),
                                    money(totalNet),
                                    money(totalTax),
                                    0,
                                    0,
                                    "",
                                    0};
            int slot = 0;
            for (const auto& [vat, amounts] : byVat) {
                ++slot;
                h.insert(h.end(), {money(amounts.first), Value(fmt::format("{:02d}", vat)),
                                   money(amounts.second)});
            }
            // Empty slots as a sale header holds them: no amounts, two blanks for the code.
            const std::vector<Value> emptySlot = {Value(0), Value("  "), Value(0)};
            // Fills up to seven slots, so the row has 51 values whatever the number of VAT codes;
            // add() would throw on a shorter one.
            for (; slot < 7; ++slot) h.insert(h.end(), emptySlot.begin(), emptySlot.end());
            headers.add(std::move(h));
        }
        headers.flush();
        lines.flush();
        // Added and not assigned, because the method runs once for each register.
        summary_.invoices += headers.rows();
    }

    // What a receipt line stands for; receiptLine() chooses its barcode, amounts and type by it.
    enum class Kind { Article, PriceEmbedded, NoCode, Loyalty };

    // Exact shares of each kind of line, in a seeded random order.
    std::vector<Kind> lineKinds() {
        // Rounded to the nearest line: 5 per cent of 250 is 12.5 and gives 13.
        auto share = [&](int percent) {
            return static_cast<int>((static_cast<long>(o_.lines) * percent + 50) / 100);
        };
        int nul = share(o_.nulPercent), embedded = share(o_.priceEmbeddedPercent),
            loyalty = share(o_.loyaltyPercent);
        std::vector<Kind> kinds;
        // Rounding can ask for more lines than there are. With one line and two shares of 50 per
        // cent each share is 1, so a later kind gets only the room that is left, here none.
        kinds.insert(kinds.end(), static_cast<std::size_t>(std::min(nul, o_.lines)), Kind::NoCode);
        kinds.insert(
            kinds.end(),
            static_cast<std::size_t>(std::clamp(embedded, 0, o_.lines - int(kinds.size()))),
            Kind::PriceEmbedded);
        kinds.insert(kinds.end(),
                     static_cast<std::size_t>(std::clamp(loyalty, 0, o_.lines - int(kinds.size()))),
                     Kind::Loyalty);
        // The list is not longer than the number of lines at this point, so this only adds: what
        // no share has claimed becomes an article line.
        kinds.resize(static_cast<std::size_t>(o_.lines), Kind::Article);
        // Without the shuffle the kinds would come in blocks, with all the lines without a code on
        // the first days.
        std::shuffle(kinds.begin(), kinds.end(), rng_);
        return kinds;
    }

    void writeReceiptLines(int r, const std::string& path) {
        BatchInsert mov(
            session_, path, "movimenti",
            {"bflag3", "aggiornogiacenza", "bdator",      "bnumer",     "bora",   "bns",
             "eanrig", "codrep",           "descrizione", "quantita",   "prezzo", "totrig",
             "sconto", "operatore",        "tiporecord",  "numcassa",   "bflag1", "tessera",
             "descli", "pivacli",          "codfis",      "tipobattuta"});
        const std::vector<Kind> kinds = lineKinds();
        const std::int32_t lastDay = values::dayNumber(today_);
        // Runs through the kinds across all days. The daily counts add up to the number of lines,
        // so it ends exactly at the end of the list.
        std::size_t next = 0;
        for (int d = 0; d < o_.days; ++d) {
            // The first day written is the oldest and the last is today: with three days the
            // offsets are 2, 1 and 0 days back.
            const std::string day =
                values::isoDate(values::dateFromDayNumber(lastDay - (o_.days - 1 - d)));
            // The remainder goes to the first days, one line each: 10 lines over 3 days are 4, 3
            // and 3.
            const int count = o_.lines / o_.days + (d < o_.lines % o_.days ? 1 : 0);
            // Receipts of 1 to 7 lines, opened at random moments between 08:00 and 20:00,
            // their lines a second apart.
            std::vector<int> sizes;
            // Each receipt has at least one line, so the loop ends, and the last one is cut to
            // what is left of the day's count.
            for (int left = count; left > 0; left -= sizes.back())
                sizes.push_back(std::min(between(rng_, 1, 7), left));
            std::vector<int> starts(sizes.size());
            for (int& t : starts) t = between(rng_, 8 * 3600, 20 * 3600 - 1);
            // Sorted so that receipt numbers rise with the time of day.
            std::sort(starts.begin(), starts.end());
            constexpr int kLastSecond = 24 * 3600 - 1;
            int t = 0;
            for (std::size_t k = 0; k < sizes.size(); ++k) {
                // t is the first second after the previous receipt. If that one ran from 100 to
                // 102, a receipt due at 101 starts at 103, so receipts never overlap.
                t = std::max(t, starts[k]);
                for (int bns = 1; bns <= sizes[k]; ++bns, ++t) {
                    // With very many lines the pushed-back times could run past midnight; those
                    // lines all stay at 23:59:59.
                    const int at = std::min(t, kLastSecond);
                    const std::string bora =
                        fmt::format("{:02d}:{:02d}:{:02d}", at / 3600, at / 60 % 60, at % 60);
                    // Receipt numbers start again from 1 each day and line numbers from 1 in each
                    // receipt.
                    mov.add(receiptLine(kinds[next++], r, day, static_cast<int>(k) + 1, bora, bns));
                }
            }
        }
        mov.flush();
        summary_.receiptLines += mov.rows();
    }

    // Fills in the fields that depend on the kind and returns the 22 values in the column order of
    // writeReceiptLines(). Whatever a kind leaves alone keeps its starting value: quantity 1,
    // amounts 0, type 1 and a null card.
    std::vector<Value> receiptLine(Kind kind, int r, const std::string& day, int receipt,
                                   const std::string& bora, int bns) {
        std::string eanrig, description;
        int dept = 0, type = 1;
        double qty = 1;
        long price = 0, total = 0;
        Value card;
        switch (kind) {
            case Kind::Article: {
                const Article& a = *plain_[pickIndex(plain_.size())];
                // An article with a pack is sold by the pack half of the time. The draw is made
                // only for such articles.
                const bool pack = !a.packBarcode.empty() && between(rng_, 0, 1) == 1;
                // EAN-8 codes are written as the register does: padded to 13 characters.
                eanrig = pack ? a.packBarcode : a.barcode;
                // Adds five blanks to an eight-digit code and leaves the others, which have 13
                // already.
                eanrig.resize(13, ' ');
                description = pack ? fmt::format("CONF.{} {}", a.packPieces, a.desart) : a.desart;
                dept = a.dept->code;
                // Eight lines in ten are for a single piece, the others for two or three.
                const int n = between(rng_, 1, 10) <= 8 ? 1 : between(rng_, 2, 3);
                qty = n;
                price = a.priceCents * (pack ? a.packPieces : 1);
                total = price * n;
                break;
            }
            case Kind::PriceEmbedded: {
                // makeCatalogue() gives each catalogue at least one weighed article, so the plain
                // list would be used only if that rule changed.
                const Article& a = weighed_.empty() ? *plain_[pickIndex(plain_.size())]
                                                    : *weighed_[pickIndex(weighed_.size())];
                const long grams = between(rng_, 150, 2500);
                // Price per kilogram times grams, rounded to the cent: 1200 for 850 grams is 1020,
                // so 10.20. The upper bound keeps the price within the five digits of the barcode;
                // present prices and weights reach 6225 at most.
                price = std::clamp((a.priceCents * grams + 500) / 1000, 1L, 99999L);
                // The line counts as one piece at its full price; the weight itself is not
                // written.
                total = price;
                eanrig = priceEmbeddedCode(a.code % 1000000, price);
                description = a.desart;
                dept = a.dept->code;
                break;
            }
            case Kind::NoCode: {
                const Article& a = *plain_[pickIndex(plain_.size())];
                // Thirteen NUL bytes, not blanks, which sets these lines apart from the loyalty
                // ones below.
                eanrig = std::string(13, '\0');
                description = a.desart;
                dept = a.dept->code;
                price = total = a.priceCents;
                break;
            }
            case Kind::Loyalty: {
                // One line in five redeems points, never more than the card holds.
                const int customer = between(rng_, 1, kCustomers);
                // A reference, so the points of this line count at once for later lines of the
                // same card, at the other registers too.
                int& balance = balances_[static_cast<std::size_t>(customer)];
                // Type 24 redeems and 23 earns. A balance of at least 10 is required because the
                // draw below starts at 10: a card with 35 points redeems 10 to 35, one with 9 can
                // only earn.
                type = between(rng_, 1, 5) == 1 && balance >= 10 ? 24 : 23;
                const int points =
                    type == 23 ? between(rng_, 1, 300) : between(rng_, 10, std::min(100, balance));
                balance += type == 23 ? points : -points;
                eanrig = std::string(13, ' ');
                description = type == 23 ? "PUNTI FEDELTA" : "PUNTI UTILIZZATI";
                // The points travel in the quantity, while price and total stay 0.
                qty = points;
                card = cardNumber(customer);
                break;
            }
        }
        // "N" marks the line as still waiting to be imported.
        return {"S",         "N",  day,          receipt,      bora, bns, eanrig, dept,
                description, qty,  money(price), money(total), 0,    1,   type,   r,
                "",          card, "",           "",           "",   0};
    }

    void writeFlagFile(int r) {
        const std::string path = flagFilePath(r);
        const fs::path host = paths_.toHost(path);
        fs::create_directories(host.parent_path());
        // Binary mode keeps the line end as the two bytes written here; in text mode Windows would
        // add a second carriage return.
        std::ofstream out(host, std::ios::binary | std::ios::trunc);
        out << "1\r\n";
        // One test covers both a file that could not be opened and a write that failed, since the
        // stream stays in its failed state.
        if (!out) throw std::runtime_error("cannot write " + host.string());
        // The summary gets the store path and not the host path.
        summary_.flagFile = path;
    }

    // The size must be at least 1: for 0 the upper bound would wrap round to the largest number.
    std::size_t pickIndex(std::size_t size) {
        return std::uniform_int_distribution<std::size_t>(0, size - 1)(rng_);
    }
    const Department* pickPlainDepartment() {
        std::vector<const Department*> plain;
        for (const auto& d : kDepartments)
            if (!d.weighed) plain.push_back(&d);
        return plain[pickIndex(plain.size())];
    }

    // A reference to the caller's options, which must outlive the writer.
    const DemoOptions& o_;
    std::mt19937 rng_;
    platform::PathMapper paths_;
    db::Session session_;
    values::Date today_;
    std::string todayIso_;
    // Filled once in run(); the two lists below point into it.
    std::vector<Article> catalogue_;
    std::vector<const Article*> plain_, weighed_;
    std::vector<int> balances_ = std::vector<int>(kCustomers + 1, 0);  // points per card
    DemoSummary summary_;
};

}  // namespace

// Throws at the first option out of range. Several limits follow from the widths of codes and
// numbers made above, so raising one means widening the matching format first.
void validate(const DemoOptions& o) {
    auto check = [](bool ok, const std::string& what) {
        if (!ok) throw std::invalid_argument(what);
    };
    check(!o.root.empty(), "--root is empty");
    check(o.registers >= 1 && o.registers <= 10, "--registers must be 1 to 10");
    // Article codes take six digits in the short barcode.
    check(o.articles >= 1 && o.articles <= 999999, "--articles must be 1 to 999999");
    check(o.lines >= 0, "--lines must not be negative");
    check(o.barcodes >= 0 && o.barcodes <= 9999999, "--barcodes must be 0 to 9999999");
    // The lines are divided by the number of days, so 0 cannot be allowed.
    check(o.days >= 1, "--days must be at least 1");
    check(o.invoices >= 0 && o.invoices <= 999, "--invoices must be 0 to 999");
    for (int p : {o.loyaltyPercent, o.priceEmbeddedPercent, o.nulPercent})
        check(p >= 0 && p <= 100, "percentages must be 0 to 100");
    // Each share may be valid alone and still leave no room for the others; what is missing to 100
    // becomes plain article lines.
    check(o.loyaltyPercent + o.priceEmbeddedPercent + o.nulPercent <= 100,
          "the percentages add up to more than 100");
    check(o.flagRegister >= 0 && o.flagRegister <= o.registers,
          "--flag-register must be 0 or one of the registers");
}

DemoSummary buildDemoStore(const DemoOptions& options, const platform::LocalTime& today) {
    // Runs before the writer exists, so a wrong option is reported before run() creates a folder
    // or database. The day comes from the caller, which lets a test ask for the same store again.
    validate(options);
    DemoWriter writer(options, today);
    return writer.run();
}

}  // namespace qor3::demo
