/*
 * Checks whether a receipt line already has its sale line, and writes that sale line with its
 * bookings. The check looks for a stored line with the same register, receipt, line number, time
 * and day, and compares the two when there is one; it can be sent first and read later.
 * writeSaleLine fills a new venmo record, prepares the stock, last-sale and points bookings, and
 * only then writes them and saves the record. It does not run the duplicate check itself, so
 * callers have to do that first, inside or before the transaction they provide.
 */
#include "stages/receipts/sale_line.h"

#include <limits>

#include "bookings/loyalty_points.h"
#include "bookings/reported_as.h"
#include "bookings/stock_update.h"
#include "schema/lookups.h"
#include "stages/receipts/lookup_map.h"
#include "values/dates.h"
#include "values/numeric.h"
#include "values/text.h"

namespace qor3 {

using values::Value;

namespace {

// The first n characters of a copied text; a Null stays Null.
Value leftOf(const Value& v, std::size_t n) {
    return v.isNull() ? v : Value(values::leftChars(v.toText(), n));
}

// The stock movement of the sale: column 4 (sales) raised, on the line's own barcode.
StockMovement saleMovement(const ResolvedArticle& a, const std::string& eanrig, double quantita) {
    StockMovement m;
    m.article = a.article;
    m.barcode = values::fixedWidth(eanrig, 13);
    m.sign[4] = '+';
    m.quantity[4] = values::Fixed4::fromDouble(quantita);
    return m;
}

// The points of a card line, checked before the line writes anything: none without a card
// or for a line of another type than 23 and 24.
struct LinePoints {
    std::string card;
    std::int16_t points = 0;
};
std::optional<LinePoints> pointsOf(const ReceiptLine& line, const ReceiptKey& key,
                                   double quantita) {
    if (line.tessera.isNull()) return std::nullopt;
    // Converted before the type is looked at, so a card line of any type is refused when its
    // quantity does not fit 16 bits: 40000 fails even for type 1.
    LinePoints p{line.tessera.toText("tessera"), values::toInt16(quantita, "punti")};
    if (key.tiporecord != 23 && key.tiporecord != 24) return std::nullopt;
    return p;
}

void bookPoints(const BackOffice& office, const platform::FileSystem& files, platform::Clock& clock,
                const ReceiptLine& line, const ReceiptKey& key, const LinePoints& p) {
    const CardLine cardLine{line.tessera,    line.bdator,   line.bora,    line.bnumer,
                            line.tiporecord, line.numcassa, line.quantita};
    bookCardPoints(office, files, clock, p.card, key.tiporecord, p.points, cardLine);
}

// The sale lines of a receipt line: same register, receipt number, line number, time in
// seconds and day (as a range: a sale line stored with a time of day is the same day).
const std::string kSaleLineCriterion =
    "cassa = ? and numsco = ? and numscons = ? and orainsec = ? and {in_day(bdator)}";
// Constants like these are initialised in the order they are written in the file, so each must
// stay below the one it is built from.
const std::string kSaleLinesOfReceiptLine = "venmo where " + kSaleLineCriterion;
// The texts of the two reads of them, built once: a lookup by a kept text costs no
// allocation, and the database layer finds its prepared statement by the text's address.
const std::string kSelectSaleLines = "select * from " + kSaleLinesOfReceiptLine;
const std::string kSaleLineExists = "select 1 from " + kSaleLinesOfReceiptLine;

// The values follow the placeholders of kSaleLineCriterion: one for each question mark, then the
// two ends of the day range for {in_day(bdator)}. Criterion and list must change together.
db::Params saleLineKey(const ReceiptLine& line, const ReceiptKey& key, std::int16_t registerNo) {
    const values::DayTextRange day = values::dayTextRange(key.day);
    return {Value(registerNo), line.bnumer, Value(key.bns), Value(std::int64_t{key.seconds}),
            day.first,         day.next};
}

}  // namespace

std::optional<std::string> isLineImported(const BackOffice& office, const ReceiptLine& line,
                                          const ReceiptKey& key, std::int16_t registerNo) {
    db::PendingQuery check = sendLineCheck(office, line, key, registerNo);
    return isLineImported(office, line, key, registerNo, check);
}

namespace {

// An existence test first; the stored line is read only when there is one. The test fails as
// the opening of the stored lines would.
template <class Work>
decltype(auto) reportedAsCheck(const BackOffice& office, Work&& work) {
    return reportedAs("cannot open record source", office.settings.salesDbPath,
                      office.db.sqlText(kSelectSaleLines), std::forward<Work>(work));
}

}  // namespace

db::PendingQuery sendLineCheck(const BackOffice& office, const ReceiptLine& line,
                               const ReceiptKey& key, std::int16_t registerNo) {
    // Covers the sending only; isLineImported wraps the reading in the same way, so a failure
    // carries the same description at whichever step it appears.
    return reportedAsCheck(office, [&] {
        return office.db.sendQuery(office.settings.salesDbPath, kSaleLineExists,
                                   saleLineKey(line, key, registerNo));
    });
}

std::optional<std::string> isLineImported(const BackOffice& office, const ReceiptLine& line,
                                          const ReceiptKey& key, std::int16_t registerNo,
                                          db::PendingQuery& check,
                                          const std::exception_ptr& sentAfter) {
    const bool stored = reportedAsCheck(office, [&] {
        try {
            // Only whether a row came back matters; the selected 1 is not looked at.
            return check.value().has_value();
        } catch (const db::DbError&) {
            // Rethrown inside the wrapped work, so this failure too is reported against the sale
            // lines' source. Exceptions other than DbError do not pass through this choice.
            if (sentAfter) std::rethrow_exception(sentAfter);
            throw;
        }
    });
    if (!stored) return std::nullopt;
    // A duplicate that agrees gives an empty string, which is still a value: callers must test for
    // nullopt, not for empty text.
    return differencesFromStored(openSaleLines(office, line, key, registerNo), line);
}

db::Recordset openSaleLines(const BackOffice& office, const ReceiptLine& line,
                            const ReceiptKey& key, std::int16_t registerNo) {
    return office.db.openEditable(
        office.settings.salesDbPath,
        {.table = "venmo", .criterion = kSaleLineCriterion, .text = kSelectSaleLines},
        saleLineKey(line, key, registerNo));
}

bool saleLineStored(const BackOffice& office, const ReceiptLine& line, const ReceiptKey& key,
                    std::int16_t registerNo) {
    // A fresh query without the wrapping of reportedAsCheck, so a failure is not renamed as one of
    // opening the sale lines.
    return office.db
        .queryValue(office.settings.salesDbPath, kSaleLineExists,
                    saleLineKey(line, key, registerNo))
        .has_value();
}

std::string differencesFromStored(const db::Recordset& stored, const ReceiptLine& line) {
    struct Pair {
        const char* field;
        Value was, now;
    };
    // Trailing blanks are no difference, so "123  " and "123" agree. Values that are not text,
    // Null included, pass unchanged.
    auto rightTrimmed = [](const Value& v) {
        if (!v.isText()) return v;
        std::string t = v.text();
        while (!t.empty() && t.back() == ' ') t.pop_back();
        return Value(t);
    };
    std::string out;
    // The stored side is read from the columns where writeSaleLine puts the receipt's raw values:
    // colli, because quantita holds the rounded quantity of the resolved article, and totiva,
    // because totrig holds the net amount.
    for (const Pair& p :
         {Pair{"eanrig", rightTrimmed(stored.field("eanrig")), rightTrimmed(line.eanrig)},
          Pair{"quantita", stored.field("colli"), line.quantita},
          Pair{"prezzo", stored.field("prezzo"), line.prezzo},
          Pair{"totrig", stored.field("totiva"), line.totrig}}) {
        const bool same = (p.was.isNull() && p.now.isNull()) || values::equals(p.was, p.now);
        if (same) continue;
        // The receipt line's value comes first, the stored one after "invece di".
        out += (out.empty() ? "" : ", ") + std::string(p.field) + " " + p.now.debugString() +
               " invece di " + p.was.debugString();
    }
    return out;
}

VatRates readVatRates(const BackOffice& office) {
    return firstRowPerKey<std::string>(office.db, office.settings.mainDbPath,
                                       schema::kVatRatesByCode,
                                       [](const Value& k) { return k.text(); });
}

std::int16_t vatRate(const VatRates& rates, const std::string& iva) {
    const auto it = rates.find(iva);
    // With a rate of 0 the net amount of the line equals its total.
    if (it == rates.end()) return 0;
    // Converted here rather than in readVatRates, so a rate that cannot be converted stops only
    // the lines that use its code.
    return values::toInt16(it->second, "aliquote.perce");
}

bool saleIsFull(const CurrentSale& sale) {
    // At 32767 the next number would be 32768, which a 16-bit line number cannot hold.
    return sale.lineNumber == std::numeric_limits<std::int16_t>::max();
}

// Works in three phases: convert and fill the fields, prepare the bookings, then write. The line
// number is raised first, and a failure further down leaves the raised number in `sale`.
void writeSaleLine(const BackOffice& office, const platform::FileSystem& files,
                   platform::Clock& clock, db::Recordset& vendite, const VatRates& rates,
                   const ReceiptLine& line, const ReceiptKey& key, const ResolvedArticle& a,
                   CurrentSale& sale) {
    // First: a full sale refuses the line here (saleIsFull).
    sale.lineNumber = values::toInt16(sale.lineNumber + 1.0, "line number of the sale");
    const Value bdator = values::datePart(line.bdator, "bdator");
    // Rounded to three decimals, 1.23456 becoming 1.235. This figure feeds the stock, the last
    // sale and the points, while totcos is computed from the unrounded quantity.
    const double quantita = values::roundThroughPattern(a.quantity, "#########0.000");
    // The stock movement needs the barcode as text, so a Null fails here, before a record is
    // begun.
    const std::string eanrig = line.eanrig.toText("eanrig");

    vendite.addNew();
    vendite.set("codute", Value(office.settings.companyCode));
    vendite.set("bannoc", Value(sale.year));
    vendite.set("bnumer", Value(sale.number));
    vendite.set("bns", Value(sale.lineNumber));
    vendite.set("bdator", bdator);
    vendite.set("articoli", Value(std::int64_t{a.article}));
    vendite.set("unitam", Value(a.unit));
    vendite.set("prezzo", line.prezzo);
    vendite.set("costof", Value(values::toSingle(a.supplierCost)));
    vendite.set("cosmp", Value(values::toSingle(a.averageCost)));
    vendite.set("quantita", Value(quantita));
    // Registration adds up only lines marked AR, so a line of type 23, which gets a blank, stays
    // out of the sale's totals.
    vendite.set("tipmov", Value(key.tiporecord <= 10 ? "AR" : " "));
    vendite.set("descrizione", leftOf(line.descrizione, 50));
    const std::string iva = values::formatPattern(a.vatCode, "00");
    vendite.set("iva", Value(iva));
    const std::int16_t rate = vatRate(rates, iva);
    // Takes the VAT out of a total that includes it: 12.20 at 22 percent gives 12.20 * 100 / 122 =
    // 10.00. A Null total gives a Null net, stored as such. Registration relies on totrig being
    // net and totiva being the full total.
    const Value net = line.totrig * Value(100) / Value(100 + rate);
    vendite.set("totrig", net.isNull()
                              ? net
                              : Value(values::roundThroughPattern(net.toDouble(), "#,###,##0.00")));
    vendite.set("totiva", line.totrig);
    vendite.set("eanrig", line.eanrig);
    vendite.set("colli", line.quantita);
    vendite.set("codafo", Value(values::leftChars(a.supplierCode, 10)));
    vendite.set("przpro", Value(0));
    vendite.set("sconto", line.sconto);
    vendite.set("commesso", line.operatore);
    vendite.set("dscColore", Value("1"));
    vendite.set("taglia", line.tiporecord);
    vendite.set("desfor", Value(values::leftChars(a.supplierDescription, 45)));
    vendite.set("desgru", Value(values::leftChars(a.groupDescription, 35)));
    vendite.set("annobo", Value(0));
    vendite.set("numbo", Value(0));
    vendite.set("provvi", Value(0));
    vendite.set("codrep", Value(a.department));
    vendite.set("desrep", Value(values::leftChars(a.departmentDescription, 30)));
    vendite.set("ricarica", Value(0));
    vendite.set("totcos", Value(a.supplierCost * a.quantity));
    // numsco, numscons, orainsec and cassa, with bdator above, are what saleLineKey searches by.
    // The register stored is key.numcassa, so the registerNo given to the duplicate check must be
    // the same number for the line to be found again.
    vendite.set("numsco", line.bnumer);
    vendite.set("numscons", line.bns);
    vendite.set("orainsec", Value(std::int64_t{key.seconds}));
    vendite.set("ora", line.bora);
    vendite.set("numcas", Value(key.numcassa));
    vendite.set("cassa", Value(key.numcassa));
    // The receipt line's bflag1 goes into bflag2, where registration leaves out lines reading A;
    // the sale line's own bflag1 is set separately below.
    vendite.set("bflag2", line.bflag1);
    vendite.set("scopro", Value(std::int64_t{a.offer}));
    vendite.set("tessera", leftOf(line.tessera, 13));
    vendite.set("descli", leftOf(line.descli, 45));
    vendite.set("pivacli", line.pivacli);
    vendite.set("codfis", line.codfis);
    vendite.set("tipobattuta", line.tipobattuta);

    const StockMovement movement = saleMovement(a, eanrig, quantita);
    // Lines are selected waiting ("N"); "E" means the register took the line back since.
    const Value& state = line.aggiornogiacenza;
    // Only the text E holds the stock back: a Null or any other state books it. The last sale is
    // booked in both cases.
    const bool bookStock = !(state.isText() && values::sameText(state.text(), "E"));
    // Every value that can be refused is computed before the first write (the stock and
    // last-sale booking, the points), so that a refused line leaves nothing.
    const SaleBooking booking = prepareSale(movement, bookStock, bdator, Value(quantita),
                                            a.stock ? *a.stock : readSaleStock(office, movement));
    vendite.set("bflag1", Value("E"));
    const std::optional<LinePoints> points = pointsOf(line, key, quantita);

    // The database changes from here on: stock and last sale, then points, then the line itself.
    // The points can still fail once the stock is written, so all three must share one transaction
    // that the caller can roll back.
    writeSale(office, booking);
    if (points) bookPoints(office, files, clock, line, key, *points);
    vendite.update();
}

}  // namespace qor3
