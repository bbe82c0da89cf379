#pragma once
// The rules of the receipt import that its floors follow, on either back office: which lines
// are imported, which header a line joins and how it is numbered, the year of a line, the
// article a line resolves to, what is written for a line and what is marked, and the batches.
// Each rule is one function, named after it; the numeric, text and date rules of the data
// are the values layer's own. The register's file is SQLite for both floors.
//
// The rules are templates on the floor's back office (`BackOffice`), so every statement call is
// bound at compile time. It holds the statements (duplicate, latestHeader, lastLine, counter,
// counterUp, counterNew, header, headerMark, departments, rates, byDescription, barcode,
// departmentByPrefix, catalogueByPrefix, article, saleLine, articleSale, lastSaleOnly,
// barcodeSale, movement, movementNew, earned, redeemed, registerMark), each with the bare
// statements' use(), text(), integer(), real(), value(), copy(), row(), run(), done(),
// isNull(), i() and val(), and these operations of its own:
//   bool departmentCodeIsInteger()   the departments row holds its code as a whole number
//   bool searchable(const std::string& key)   a barcode search for the key can find a row
//   void lineRead(const Stmt& line)  a waiting line is about to be checked for a duplicate
//   void begin(), commit(), rollback()   the back office's transaction of a batch

#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>

#include "bare_sqlite.h"
#include "values/dates.h"
#include "values/numeric.h"
#include "values/text.h"
#include "values/value.h"

namespace qor3::bench::receipts {

using values::Value;
using values::ValueError;
namespace v = qor3::values;

// Texts from `prefix` on, below the first text past it: a range over an index that holds
// every text starting with the prefix (the exact prefix test is made beside it).
// (Barcode columns ignore trailing blanks, so a bound never ends in a blank.)
inline std::string pastPrefix(std::string p) {
    while (!p.empty() && static_cast<unsigned char>(p.back()) == 0xFF) p.pop_back();
    if (p.empty()) return std::string(1, '\xFF');  // our prefixes start with a digit or blank
    const unsigned char next = static_cast<unsigned char>(p.back()) + 1;
    p.back() = static_cast<char>(next == ' ' ? ' ' + 1 : next);
    return p;
}

// ---------------------------------------------------------------------------------------
// The receipt line, as read in the one pass over the waiting lines

inline constexpr const char* kWaitingLines =
    "select rowid, bdator, bnumer, bora, bns, eanrig, codrep, descrizione, quantita, prezzo, "
    "totrig, sconto, operatore, tiporecord, numcassa, bflag1, tessera, descli, pivacli, codfis, "
    "tipobattuta from movimenti WHERE bflag3 = 'S' and aggiornogiacenza = 'N' order by bdator, "
    "bnumer,bora ";
enum LineField {
    kRowid,
    kBdator,
    kBnumer,
    kBora,
    kBns,
    kEanrig,
    kCodrep,
    kDescrizione,
    kQuantita,
    kPrezzo,
    kTotrig,
    kSconto,
    kOperatore,
    kTiporecord,
    kNumcassa,
    kBflag1,
    kTessera,
    kDescli,
    kPivacli,
    kCodfis,
    kTipobattuta
};

inline constexpr int kCodUtente = 1;
inline constexpr int kMaxRegisters = 10;
inline constexpr long kLinesPerBatch = 1000;
inline const std::string kNoCode(13, '\0');

// What every importable line carries, converted.
struct LineKey {
    std::int32_t day = 0, seconds = 0;
    std::int16_t bns = 0, numcassa = 0, tiporecord = 0;
};

// ---------------------------------------------------------------------------------------
// The back office's catalogue searches

// The catalogue columns of an article and its barcode, read by every catalogue search.
#define CATALOGUE_COLUMNS                                                                    \
    "c.rowid, a.codart, a.codrep, a.desrep, a.umart, a.cofart, a.cosmp, a.ivart, a.codafo, " \
    "a.desgru, a.desfor, a.przpub, a.numpro, c.pezzix, a.dultven, a.qultven "
enum CatalogueField {
    kBarcodeRow,
    kCodart,
    kArtCodrep,
    kDesrep,
    kUmart,
    kCofart,
    kCosmp,
    kIvart,
    kCodafo,
    kDesgru,
    kDesfor,
    kPrzpub,
    kNumpro,
    kPezzix,
    kDultven,
    kQultven
};

// What stays the same for the whole run: the day, and what the import never changes.
struct RunFacts {
    std::string today;                       // "YYYY-MM-DD"
    std::optional<std::int64_t> noCodeRow;   // the barcode row of 13 NULs, when there is one
    bool articleZero = false;                // an article with code 0 exists
    std::set<std::int16_t> registersMarked;  // casse rows already stamped today by this run
};

// Departments and VAT rates, read at the start of each batch: the first row of each key,
// as a seek through the index finds it.
struct Rates {
    std::map<std::int64_t, Value> departmentVat;  // codice -> iva
    std::map<std::string, Value> percent;         // codali -> perce

    template <class BackOffice>
    void read(BackOffice& b) {
        departmentVat.clear();
        percent.clear();
        b.departments.use();
        // A 16-bit department code only ever equals a code stored as a whole number.
        while (b.departments.row())
            if (b.departmentCodeIsInteger())
                departmentVat.emplace(b.departments.i(0), b.departments.val(1));
        b.departments.done();
        b.rates.use();
        while (b.rates.row())
            if (!b.rates.isNull(0)) percent.emplace(b.rates.val(0).toText(), b.rates.val(1));
        b.rates.done();
    }
};

// ---------------------------------------------------------------------------------------
// Rules of the import

// Which lines can be imported: the fields every line needs are there and convert; the
// register number is one of the registers. Others are left waiting (and logged).
inline std::optional<LineKey> importable(const Stmt& l) {
    for (int f : {kBdator, kBnumer, kBns, kBora, kEanrig, kDescrizione, kNumcassa, kTiporecord})
        if (l.isNull(f)) return std::nullopt;
    try {
        LineKey k;
        k.day = v::toDayNumber(l.val(kBdator), "bdator");
        k.seconds = v::secondsOfDay(l.val(kBora), "bora");
        v::wholeNumber(l.val(kBnumer), "bnumer");
        k.bns = v::wholeInt16(l.val(kBns), "bns");
        k.numcassa = v::wholeInt16(l.val(kNumcassa), "numcassa");
        k.tiporecord = v::wholeInt16(l.val(kTiporecord), "tiporecord");
        l.val(kEanrig).toText("eanrig");
        l.val(kDescrizione).toText("descrizione");
        if (!l.isNull(kCodrep)) v::wholeInt16(l.val(kCodrep), "codrep");
        for (int f : {kQuantita, kPrezzo, kTotrig, kSconto})
            v::checkNumberOrNull(l.val(f), "value");
        if (k.numcassa < 1 || k.numcassa > kMaxRegisters) return std::nullopt;
        return k;
    } catch (const ValueError&) {
        return std::nullopt;
    }
}

// The resolved attributes of a line; every line starts from these.
struct Resolved {
    double quantity = 0;
    std::int32_t article = 0;
    std::string unit = "PZ";
    double supplierCost = 0, averageCost = 0;  // single precision
    std::int16_t vatCode = 0, department = 0;
    std::string departmentDescription = " ", supplierCode = " ", groupDescription = " ",
                supplierDescription = " ";
    std::int32_t offer = 0;
    // Read on the way, for the bookings:
    bool articleRow = false;  // the article row was read with its last sale
    Value dultven, qultven;
    std::optional<std::int64_t> stockBarcode;  // the barcode row the sale is booked on
};

inline std::string textOr(const Value& x, const char* ifNull) {
    return x.isNull() ? std::string(ifNull) : x.toText();
}

// Attributes of the catalogue row (barcode joined to its article) the statement stands on.
template <class Row>
void fromCatalogue(const Row& row, Resolved& a) {
    a.article = v::toInt32(row.val(kCodart), "articoli");
    a.unit = textOr(row.val(kUmart), "PZ");
    if (!row.isNull(kCofart)) a.supplierCost = v::toSingle(row.val(kCofart).toDouble("costof"));
    if (!row.isNull(kCosmp)) a.averageCost = v::toSingle(row.val(kCosmp).toDouble("cosmp"));
    if (!row.isNull(kIvart)) a.vatCode = v::toInt16(row.val(kIvart), "iva");
    a.supplierCode = textOr(row.val(kCodafo), " ");
    a.groupDescription = textOr(row.val(kDesgru), " ");
    a.supplierDescription = textOr(row.val(kDesfor), " ");
    a.offer = v::greaterThan(row.val(kNumpro), Value(0)) ? 1 : 0;
    a.articleRow = true;
    a.dultven = row.val(kDultven);
    a.qultven = row.val(kQultven);
}

// Department (and its description) of the barcode's article, else the line's own.
inline void departmentOf(const Value& codart, const Value& codrep, const Value& desrep,
                         const Stmt& line, Resolved& a) {
    if (!codart.isNull()) {
        a.departmentDescription = desrep.isNull() ? "" : desrep.toText("desrep");
        a.department = v::toInt16(codrep, "listi01.codrep");
    } else {
        a.department = v::toInt16(line.val(kCodrep), "codrep");
    }
}

// VAT code of the department: its iva, 10 when that is Null, 0 without the department.
inline void departmentVat(const Rates& r, Resolved& a) {
    a.vatCode = 0;
    if (auto it = r.departmentVat.find(a.department); it != r.departmentVat.end())
        a.vatCode = it->second.isNull() ? std::int16_t{10} : v::toInt16(it->second, "reparti.iva");
}

// A line whose code is not in the catalogue, in either form.
inline void notInCatalogue(const Stmt& line, Resolved& a) {
    a.quantity = line.val(kQuantita).toDouble("quantita");
    a.article = 0;
    a.unit = "PZ";
    a.supplierCost = a.averageCost = v::toSingle(line.val(kPrezzo).toDouble("prezzo"));
    a.supplierCode = a.groupDescription = a.supplierDescription = a.departmentDescription = " ";
    a.offer = 0;
}

// A line sold without a code whose description matches no barcode: its keyed department
// with that department's VAT, costs equal to its price, article 0, no quantity; the
// supplier code becomes "." below.
inline void noCodeUnmatched(const Stmt& line, const Rates& rates, Resolved& a) {
    a.department = v::toInt16(line.val(kCodrep), "codrep");
    departmentVat(rates, a);
    a.supplierCost = a.averageCost = v::toSingle(line.val(kPrezzo).toDouble("prezzo"));
}

// The article of the line, from its code (a barcode, a price-embedded code starting with
// "2", or 13 NULs matched by description) against the catalogue.
template <class BackOffice>
Resolved resolve(BackOffice& b, RunFacts& run, const Rates& rates, const Stmt& line) {
    Resolved a;
    const std::string eanrig = line.val(kEanrig).toText("eanrig");
    const std::string ownCode = v::fixedWidth(eanrig, 13);
    std::string ean = ownCode;
    // The stock is booked on the line's own code: for a line without a code, the barcode
    // row of 13 NULs.
    if (ean == kNoCode) {
        a.stockBarcode = run.noCodeRow;
        const std::string description = v::fixedWidth(line.val(kDescrizione).toText(), 50);
        b.byDescription.use().text(v::trimBlanks(v::leftChars(description, 25)));
        const bool matched = b.byDescription.row();
        if (matched) ean = v::fixedWidth(b.byDescription.val(0).toText("eanare"), 13);
        b.byDescription.done();
        if (!matched) {
            noCodeUnmatched(line, rates, a);
            if (v::trimBlanks(a.supplierCode).empty()) a.supplierCode = ".";
            return a;
        }
    }
    const bool ownBarcode = ean == ownCode;
    const bool priceEmbedded = ean.front() == '2';
    if (priceEmbedded) {
        const std::string p7 = v::leftChars(ean, 7);
        const bool none = !b.searchable(p7);
        b.departmentByPrefix.use();
        if (!none) b.departmentByPrefix.text(p7).text(pastPrefix(p7)).text(p7);
        if (!none && b.departmentByPrefix.row())
            departmentOf(b.departmentByPrefix.val(0), b.departmentByPrefix.val(1),
                         b.departmentByPrefix.val(2), line, a);
        else
            a.department = v::toInt16(line.val(kCodrep), "codrep");
        b.departmentByPrefix.done();
    }
    // The barcode rows of the full code with their articles: the first gives the department
    // (and is the row the stock is booked on), the first with an article the catalogue row.
    auto& row = b.barcode.use();
    const bool none = !b.searchable(ean);
    if (!none) row.text(ean);
    bool found = false, first = true;
    while (!none && !found && row.row()) {
        if (first) {
            if (!priceEmbedded)
                departmentOf(row.val(kCodart), row.val(kArtCodrep), row.val(kDesrep), line, a);
            if (ownBarcode) a.stockBarcode = row.i(kBarcodeRow);
            departmentVat(rates, a);
            first = false;
        }
        found = !row.isNull(kCodart);
    }
    if (first) {
        if (!priceEmbedded) a.department = v::toInt16(line.val(kCodrep), "codrep");
        departmentVat(rates, a);
    }
    if (found) {
        const double pieces = row.isNull(kPezzix) ? 1.0 : row.val(kPezzix).toDouble("pezzix");
        a.quantity = line.val(kQuantita).toDouble("quantita") * pieces;
        fromCatalogue(row, a);
        row.done();
    } else {
        row.done();
        // The catalogue holds a price-embedded code with zeros for the price digits: found
        // on its first 12 characters.
        const std::string p12 =
            v::leftChars(v::fixedWidth(v::leftChars(eanrig, 7) + "000000", 13), 12);
        auto& cat = b.catalogueByPrefix.use();
        const bool none = !b.searchable(p12);
        if (!none) cat.text(p12).text(pastPrefix(p12)).text(p12);
        if (!none && cat.row()) {
            a.quantity = 0;
            const Value price = cat.val(kPrzpub);
            if (!price.isNull() && price.toDouble("prezzo") != 0)
                a.quantity =
                    v::roundHalfEven(line.val(kPrezzo).toDouble("prezzo") / price.toDouble(), 3);
            fromCatalogue(cat, a);
        } else {
            notInCatalogue(line, a);
        }
        cat.done();
    }
    if (v::trimBlanks(a.supplierCode).empty()) a.supplierCode = ".";
    return a;
}

// The header that receives a line about to be written: the run's current header when the
// line is of its day; for the run's first written line, the register's latest header of
// the line's year when it is of the line's day; otherwise a new header of the line's year
// (also for an earlier day that has one), numbered on that year's counter.
struct Sale {
    std::int16_t year = 0, number = 0, lineNumber = 0;
    std::int32_t day = 0;
};
// The register's latest header of a year as it stood when the run began.
struct Latest {
    std::int64_t rowid = 0;
    Value numero, dataor;
    std::int32_t day = 0;
    bool registered = false;  // it reads "R"
    bool tookLines = false;   // the run wrote a line into it
};

// The year of a day: a line's header, its numbering and its sale line's year.
inline std::int16_t yearOf(std::int32_t day) {
    return v::toInt16(static_cast<double>(v::dateFromDayNumber(day).year), "anno");
}

inline const std::optional<Latest> kNoLatest;

// The latest headers of a register by year, each read when the run first meets the year.
template <class BackOffice>
class LatestHeaders {
  public:
    LatestHeaders(BackOffice& b, std::int16_t cassa) : b_(b), cassa_(cassa) {}

    std::optional<Latest>& of(std::int16_t year) {
        const auto found = byYear_.find(year);
        if (found != byYear_.end()) return found->second;
        std::optional<Latest> latest;
        b_.latestHeader.use().integer(year).integer(cassa_);
        if (b_.latestHeader.row()) {
            const Value regis = b_.latestHeader.val(3);
            latest = Latest{b_.latestHeader.i(0),
                            b_.latestHeader.val(1),
                            b_.latestHeader.val(2),
                            0,
                            regis.isText() && v::sameText(regis.text(), "R"),
                            false};
            latest->day = v::toDayNumber(latest->dataor, "vente.dataor");
        }
        b_.latestHeader.done();
        return byYear_.emplace(year, std::move(latest)).first->second;
    }

    // Each latest header loses its mark, but a registered one keeps its "R" unless the run
    // wrote lines into it.
    void unmark() {
        for (const auto& [year, latest] : byYear_)
            if (latest && (!latest->registered || latest->tookLines))
                b_.headerMark.use().integer(latest->rowid).run();
    }

  private:
    BackOffice& b_;
    const std::int16_t cassa_;
    std::map<std::int16_t, std::optional<Latest>> byYear_;
};
struct NewHeader {
    std::optional<std::int64_t> counterRow;  // none: the counter row is made
    Value dataor;
};
template <class BackOffice>
Sale saleFor(BackOffice& b, const std::optional<Sale>& current, const std::optional<Latest>& latest,
             const LineKey& k, const Value& bdator, std::int16_t year,
             std::optional<NewHeader>& opened) {
    if (current && current->day == k.day) return *current;
    if (!current && latest && latest->day == k.day) {
        Sale s{year, v::toInt16(latest->numero, "vente.numero"), 0, latest->day};
        b.lastLine.use().integer(year).integer(s.number);
        if (b.lastLine.row()) s.lineNumber = v::toInt16(b.lastLine.val(0), "venmo.bns");
        b.lastLine.done();
        return s;
    }
    NewHeader h;
    std::int16_t last = 0;
    b.counter.use().integer(kCodUtente).integer(year).text("VE");
    if (b.counter.row()) {
        h.counterRow = b.counter.i(0);
        last = v::toInt16(b.counter.val(1), "numeri.ultnum");
    }
    b.counter.done();
    h.dataor = v::datePart(bdator, "bdator");
    const Sale s{year, v::toInt16(static_cast<double>(last) + 1.0, "numeri.ultnum + 1"), 0,
                 v::toDayNumber(h.dataor, "bdator")};
    opened = h;
    return s;
}

// The last sale of the article: the count restarts on a sale of another day; a count that
// holds no value counts as 0.
inline double lastSaleCount(const Value& dultven, Value qultven, const Value& day,
                            double quantita) {
    if (!dultven.isNull() && v::toDayNumber(dultven, "listi01.dultven") != v::toDayNumber(day))
        qultven = Value(0);
    if (qultven.isNull()) qultven = Value(0);
    return v::roundThroughPattern((qultven + Value(quantita)).toDouble("listi01.qultven"),
                                  "########0.000");
}

// Whether a stored value of a sale line agrees with the receipt line's (trailing blanks of
// a code are padding).
inline bool sameStored(Value stored, Value line) {
    if (stored.isNull() && line.isNull()) return true;
    for (Value* x : {&stored, &line})
        if (x->isText()) *x = Value(v::trimBlanks(x->text()));
    return v::equals(stored, line);
}

// Whether the customer gets the points of a loyalty line: on every line (a line seen again
// is only marked, so a booking is never a repeat); the movement stays one per key.
inline bool pointsReachCustomer(bool /*newMovement*/) { return true; }

// ---------------------------------------------------------------------------------------
// One register

// The batch: back office and register marks in transactions of kLinesPerBatch lines,
// opened when first needed, committed back office first.
template <class BackOffice>
class Batch {
  public:
    Batch(BackOffice& b, sqlite3* reg, Rates& rates) : b_(b), reg_(reg), rates_(rates) {}
    ~Batch() {
        if (regOpen_) sqlite3_exec(reg_, "ROLLBACK", nullptr, nullptr, nullptr);
        if (backOpen_) b_.rollback();
    }
    void beginLine() {
        if (backOpen_) return;
        b_.begin();
        backOpen_ = true;
        rates_.read(b_);
    }
    void mark(Stmt& markStmt, std::int64_t rowid) {
        if (!regOpen_) {
            exec(reg_, "BEGIN");
            regOpen_ = true;
        }
        markStmt.use().integer(rowid).run();
        ++lines_;
    }
    bool full() const { return lines_ >= kLinesPerBatch; }
    void commit() {
        if (backOpen_) b_.commit();
        backOpen_ = false;
        if (regOpen_) exec(reg_, "COMMIT");
        regOpen_ = false;
        lines_ = 0;
    }

  private:
    BackOffice& b_;
    sqlite3* reg_;
    Rates& rates_;
    bool backOpen_ = false, regOpen_ = false;
    long lines_ = 0;
};

// Everything a line to be written needs, worked out before its first write.
struct LinePlan {
    std::optional<NewHeader> opened;  // the header it opens, if any
    Sale sale;                        // with the line's number
    Resolved a;
    Value bdator, net;  // the day of the sale; the total without VAT
    double quantita = 0, stockQty = 0, lastSale = 0;
    std::string iva;
    Value tessera;  // the card, Null without one
    std::int16_t points = 0;
    bool loyalty = false, newMovement = false;
};

// Works out the line; nullopt when a value of it cannot be converted (the program leaves
// such a line waiting and writes nothing of it).
template <class BackOffice>
std::optional<LinePlan> planLine(BackOffice& b, RunFacts& run, const Rates& rates, const Stmt& line,
                                 const LineKey& k, const std::optional<Sale>& current,
                                 const std::optional<Latest>& latest) {
    LinePlan p;
    try {
        p.sale = saleFor(b, current, latest, k, line.val(kBdator), yearOf(k.day), p.opened);
        p.a = resolve(b, run, rates, line);
        Resolved& a = p.a;
        p.sale.lineNumber = v::toInt16(p.sale.lineNumber + 1.0, "line number of the sale");
        p.bdator = v::datePart(line.val(kBdator), "bdator");
        p.quantita = v::roundThroughPattern(a.quantity, "#########0.000");
        p.iva = v::formatPattern(a.vatCode, "00");
        std::int16_t percent = 0;
        if (auto it = rates.percent.find(p.iva); it != rates.percent.end())
            percent = v::toInt16(it->second, "aliquote.perce");
        p.net = line.val(kTotrig) * Value(100) / Value(100 + percent);
        if (!p.net.isNull())
            p.net = Value(v::roundThroughPattern(p.net.toDouble(), "#,###,##0.00"));
        // The stock update takes the quantity as a currency value.
        p.stockQty = v::Fixed4::fromDouble(p.quantita).toDouble();
        if (a.article == 0 && run.articleZero) {
            // The last-sale stamp goes to article 0 when there is one.
            b.article.use().integer(0);
            if (b.article.row()) {
                a.articleRow = true;
                a.dultven = b.article.val(0);
                a.qultven = b.article.val(1);
            }
            b.article.done();
        }
        if (a.articleRow) p.lastSale = lastSaleCount(a.dultven, a.qultven, p.bdator, p.quantita);
        if (!line.isNull(kTessera)) {
            // Every line with a card has its points worked out; types 23 and 24 book them.
            p.tessera = Value(line.val(kTessera).toText("tessera"));
            p.points = v::toInt16(p.quantita, "punti");
            p.loyalty = k.tiporecord == 23 || k.tiporecord == 24;
        }
        if (p.loyalty) {
            const v::DayTextRange day = v::dayTextRange(v::toDayNumber(p.bdator));
            b.movement.use()
                .value(p.tessera)
                .copy(line.field(kBnumer))
                .integer(k.numcassa)
                .copy(line.field(kTiporecord))
                .value(day.first)
                .value(day.next);
            p.newMovement = !b.movement.row();
            b.movement.done();
        }
    } catch (const ValueError&) {
        return std::nullopt;
    }
    return p;
}

// Writes the header the line opens, the sale line and its bookings.
template <class BackOffice>
void writeLine(BackOffice& b, RunFacts& run, const Stmt& line, const LineKey& k, const LinePlan& p,
               std::int16_t working) {
    const Resolved& a = p.a;
    if (p.opened) {
        if (p.opened->counterRow)
            b.counterUp.use().integer(p.sale.number).integer(*p.opened->counterRow).run();
        else
            b.counterNew.use()
                .integer(kCodUtente)
                .integer(p.sale.year)
                .integer(p.sale.number)
                .run();
        b.header.use()
            .integer(kCodUtente)
            .integer(p.sale.year)
            .integer(p.sale.number)
            .value(p.opened->dataor)
            .integer(working)
            .run();
    }
    auto leftOf = [&](int f, std::size_t n) {
        return line.isNull(f) ? Value() : Value(v::leftChars(line.val(f).toText(), n));
    };
    b.saleLine.use()
        .integer(kCodUtente)
        .integer(p.sale.year)
        .integer(p.sale.number)
        .integer(p.sale.lineNumber)
        .value(p.bdator)
        .integer(a.article)
        .text(a.unit)
        .copy(line.field(kPrezzo))
        .real(v::toSingle(a.supplierCost))
        .real(v::toSingle(a.averageCost))
        .real(p.quantita)
        .text(k.tiporecord <= 10 ? "AR" : " ")
        .value(leftOf(kDescrizione, 50))
        .text(p.iva)
        .value(p.net)
        .copy(line.field(kTotrig))
        .copy(line.field(kEanrig))
        .copy(line.field(kQuantita))
        .text(v::leftChars(a.supplierCode, 10))
        .copy(line.field(kSconto))
        .copy(line.field(kOperatore))
        .copy(line.field(kTiporecord))
        .text(v::leftChars(a.supplierDescription, 45))
        .text(v::leftChars(a.groupDescription, 35))
        .integer(a.department)
        .text(v::leftChars(a.departmentDescription, 30))
        .real(a.supplierCost * a.quantity)
        .copy(line.field(kBnumer))
        .copy(line.field(kBns))
        .integer(k.seconds)
        .copy(line.field(kBora))
        .integer(k.numcassa)
        .integer(k.numcassa)
        .copy(line.field(kBflag1))
        .integer(a.offer)
        .value(leftOf(kTessera, 13))
        .value(leftOf(kDescli, 45))
        .copy(line.field(kPivacli))
        .copy(line.field(kCodfis))
        .copy(line.field(kTipobattuta))
        .run();
    // Lines are selected waiting ("N"), so none reads "E" (taken back by the register), the
    // one state in which the stock is not booked.
    if (a.article != 0) {
        b.articleSale.use()
            .real(p.stockQty)
            .value(p.bdator)
            .real(p.lastSale)
            .integer(a.article)
            .run();
        if (a.stockBarcode) b.barcodeSale.use().real(p.stockQty).integer(*a.stockBarcode).run();
    } else if (a.articleRow) {
        b.lastSaleOnly.use().value(p.bdator).real(p.lastSale).integer(0).run();
    }
    if (!p.loyalty) return;
    if (pointsReachCustomer(p.newMovement))
        (k.tiporecord == 23 ? b.earned : b.redeemed)
            .use()
            .integer(p.points)
            .text(run.today)
            .value(p.tessera)
            .run();
    // The same stamp every time: written once per register and run.
    if (run.registersMarked.insert(k.numcassa).second)
        b.registerMark.use().text(run.today).integer(k.numcassa).run();
    if (p.newMovement)
        b.movementNew.use()
            .copy(line.field(kTiporecord))
            .value(p.bdator)
            .copy(line.field(kBora))
            .value(p.tessera)
            .integer(k.numcassa)
            .copy(line.field(kBnumer))
            .copy(line.field(kQuantita))
            .run();
}

// Imports the waiting lines of register `cassa`; returns the sale lines written.
template <class BackOffice>
long importRegister(BackOffice& b, RunFacts& run, const std::filesystem::path& registerFile,
                    std::int16_t cassa) {
    Db reg(registerFile);
    Stmt lines(reg.get(), kWaitingLines);
    Stmt mark(reg.get(), "update movimenti set aggiornogiacenza = 'S' where rowid = ?");
    if (!lines.use().row()) return 0;

    LatestHeaders<BackOffice> latest(b, cassa);

    Rates rates;
    Batch<BackOffice> batch(b, reg.get(), rates);
    std::int16_t working = cassa;  // the register number of the last line imported
    std::optional<Sale> current;
    long written = 0;
    [[maybe_unused]] long differs = 0;  // duplicates whose stored line differs
    do {
        const std::optional<LineKey> key = importable(lines);
        if (!key) continue;
        batch.beginLine();
        // The latest header of the line's year is met by every line until the first one is
        // written (found written before or not), and by every line that opens a header.
        std::optional<Latest>* yearLatest = nullptr;
        if (!current) yearLatest = &latest.of(yearOf(key->day));
        const v::DayTextRange day = v::dayTextRange(key->day);
        b.lineRead(lines);
        b.duplicate.use()
            .integer(key->numcassa)
            .copy(lines.field(kBnumer))
            .integer(key->bns)
            .integer(key->seconds)
            .value(day.first)
            .value(day.next);
        const bool seen = b.duplicate.row();  // written before: only marked
        // As the import does, the stored line is compared with the receipt line (a line that
        // differs is logged; the end state is the same either way).
        if (seen)
            differs += !sameStored(b.duplicate.val(0), lines.val(kEanrig)) ||
                       !sameStored(b.duplicate.val(1), lines.val(kQuantita)) ||
                       !sameStored(b.duplicate.val(2), lines.val(kPrezzo)) ||
                       !sameStored(b.duplicate.val(3), lines.val(kTotrig));
        b.duplicate.done();
        if (!seen) {
            if (current && current->day != key->day) yearLatest = &latest.of(yearOf(key->day));
            const std::optional<LinePlan> plan =
                planLine(b, run, rates, lines, *key, current, yearLatest ? *yearLatest : kNoLatest);
            if (!plan) continue;
            writeLine(b, run, lines, *key, *plan, working);
            current = plan->sale;
            if (yearLatest && *yearLatest &&
                v::equals((*yearLatest)->numero, Value(current->number)) &&
                (*yearLatest)->day == current->day)
                (*yearLatest)->tookLines = true;
            ++written;
        }
        working = key->numcassa;
        batch.mark(mark, lines.i(kRowid));
        if (batch.full()) batch.commit();
    } while (lines.row());
    batch.commit();
    lines.done();

    latest.unmark();
    return written;
}

}  // namespace qor3::bench::receipts
