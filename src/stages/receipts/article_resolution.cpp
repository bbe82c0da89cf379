#include "stages/receipts/article_resolution.h"

#include "bookings/reported_as.h"
#include "stages/receipts/lookup_map.h"
#include "values/numeric.h"
#include "values/text.h"

namespace qor3 {

using values::Value;

// Five pieces, joined without separators.
// clang-format off
const char* const kCatalogueJoin =
    "select codean.codare AS articoli, listi01.umart AS unitaM, listi01.cofart AS costof,"
    " listi01.cosmp AS cosmp, listi01.ivart AS iva, listi01.codafo AS codafo, listi01.desgru AS desgru,"
    " listi01.desfor AS desfor, listi01.desrep as desrep, codean.eanare AS codiceEAN, listi01.przpub AS prezzo, "
    " listi01.numpro AS numOfferta ,pezzix "
    " from codean inner join listi01 on (codean.codare = listi01.codart)";
// clang-format on

namespace {

constexpr std::size_t kEanWidth = 13;
const std::string kNoCode(kEanWidth, '\0');

std::string textOr(const Value& v, const char* ifNull) {
    return v.isNull() ? std::string(ifNull) : v.toText();
}

// Finds the first row of `rs` whose `column` starts with `prefix`, through a range the
// column's index can serve and an exact test of the prefix as it stands.
bool findByPrefix(db::Recordset& rs, const std::string& column, const std::string& prefix) {
    const PrefixRange r = prefixRange(prefix);
    const std::string n = std::to_string(values::charCount(prefix));
    const std::string exact = "substr(" + column + ",1," + n + ") = ?";
    if (r.upper.empty())
        return rs.findFirst(column + " >= ? and " + exact, {Value(r.lower), Value(prefix)});
    return rs.findFirst(column + " >= ? and " + column + " < ? and " + exact,
                        {Value(r.lower), Value(r.upper), Value(prefix)});
}

// The department of the first barcode row (in the table's order) that `where` selects,
// through its article: that row's codare, and the article's codart (Null when it has none),
// codrep and desrep. Only these columns are read.
const char* const kDepartmentOfBarcode =
    "select codean.codare, listi01.codart, listi01.codrep, listi01.desrep from codean"
    " left join listi01 on listi01.codart = codean.codare where ";
const std::string kDepartmentOfCode =
    std::string(kDepartmentOfBarcode) + "codean.eanare = ? order by codean.{rowkey} limit 1";

// The rows of a code as it stands, in the table's order, each with its article (Null fields
// when it has none): what the department, the catalogue and the sale's booking read. The
// catalogue's fields carry the names of the catalogue join's.
const char* const kRowsOfCode =
    "select codean.{rowkey} AS barcodeRow, codean.einv, codean.eacq, codean.eres, codean.even,"
    " codean.codare AS articoli, codean.pezzix AS pezzix, listi01.codart, listi01.codrep,"
    " listi01.desrep, listi01.umart AS unitaM, listi01.cofart AS costof, listi01.cosmp AS cosmp,"
    " listi01.ivart AS iva, listi01.codafo AS codafo, listi01.desgru AS desgru,"
    " listi01.desfor AS desfor, listi01.numpro AS numOfferta, listi01.qinv, listi01.qacq,"
    " listi01.qres, listi01.qven, listi01.qultven, listi01.dultven"
    " from codean left join listi01 on listi01.codart = codean.codare"
    " where codean.eanare = ? order by codean.{rowkey}";

// Department (and its description) of the barcode row `row` stands on (none at end), else
// the line's own.
void departmentOfRow(const db::Recordset& row, const ReceiptLine& line, ResolvedArticle& a) {
    if (!row.eof() && !row.field("codart").isNull()) {
        a.departmentDescription = "";
        const Value desrep = row.field("desrep");
        if (!desrep.isNull()) a.departmentDescription = desrep.toText("desrep");
        a.department = values::toInt16(row.field("codrep"), "listi01.codrep");
        return;
    }
    a.department = values::toInt16(line.codrep, "codrep");
}

// Department from a price-embedded barcode: the first barcode row of its first 7 characters.
void departmentOfPriceCode(const BackOffice& office, const std::string& ean,
                           const ReceiptLine& line, ResolvedArticle& a) {
    const std::string order = " order by codean.{rowkey} limit 1";
    const std::string prefix = values::leftChars(ean, 7);
    const PrefixRange r = prefixRange(prefix);
    const db::Recordset row =
        r.upper.empty()
            ? office.db.open(office.settings.mainDbPath,
                             std::string(kDepartmentOfBarcode) +
                                 "codean.eanare >= ? and substr(codean.eanare,1,7) = ?" + order,
                             {Value(r.lower), Value(prefix)})
            : office.db.open(office.settings.mainDbPath,
                             std::string(kDepartmentOfBarcode) +
                                 "codean.eanare >= ? and codean.eanare < ? and "
                                 "substr(codean.eanare,1,7) = ?" +
                                 order,
                             {Value(r.lower), Value(r.upper), Value(prefix)});
    departmentOfRow(row, line, a);
}

// VAT code of the department: its iva, 10 when that is Null, 0 without the department.
void departmentVat(const DepartmentVat& departments, ResolvedArticle& a) {
    a.vatCode = 0;
    if (auto it = departments.find(a.department); it != departments.end())
        a.vatCode =
            it->second.isNull() ? std::int16_t{10} : values::toInt16(it->second, "reparti.iva");
}

// Attributes of the catalogue row the join stands on.
void fromCatalogue(const db::Recordset& row, ResolvedArticle& a) {
    a.article = values::toInt32(row.field("articoli"), "articoli");
    a.unit = textOr(row.field("unitaM"), "PZ");
    if (const Value v = row.field("costof"); !v.isNull())
        a.supplierCost = values::toSingle(v.toDouble("costof"));
    if (const Value v = row.field("cosmp"); !v.isNull())
        a.averageCost = values::toSingle(v.toDouble("cosmp"));
    if (const Value v = row.field("iva"); !v.isNull()) a.vatCode = values::toInt16(v, "iva");
    a.supplierCode = textOr(row.field("codafo"), " ");
    a.groupDescription = textOr(row.field("desgru"), " ");
    a.supplierDescription = textOr(row.field("desfor"), " ");
    const Value offer = row.field("numOfferta");
    a.offer = values::greaterThan(offer, Value(0)) ? 1 : 0;
}

void notInCatalogue(const ReceiptLine& line, ResolvedArticle& a) {
    a.quantity = line.quantita.toDouble("quantita");
    a.article = 0;
    a.unit = "PZ";
    a.supplierCost = a.averageCost = values::toSingle(line.prezzo.toDouble("prezzo"));
    a.supplierCode = a.groupDescription = a.supplierDescription = a.departmentDescription = " ";
    a.offer = 0;
}

void fromCatalogueRow(const db::Recordset& row, const ReceiptLine& line, ResolvedArticle& a) {
    const Value pezzix = row.field("pezzix");
    const double pieces = pezzix.isNull() ? 1.0 : pezzix.toDouble("pezzix");
    a.quantity = line.quantita.toDouble("quantita") * pieces;
    fromCatalogue(row, a);
}

// The catalogue by the price-embedded form of the code: the price digits differ from sale to
// sale, so the catalogue holds the code with zeros in their place, found on its first 12
// characters (the check digit is ignored).
void fromPriceCodeOrDefaults(CatalogueSources& src, const ReceiptLine& line, ResolvedArticle& a) {
    const std::string first7 = values::leftChars(line.eanrig.toText("eanrig"), 7);
    const std::string ean = values::fixedWidth(first7 + "000000", kEanWidth);
    if (findByPrefix(src.variab, "codiceEAN", values::leftChars(ean, 12))) {
        a.quantity = 0;
        const Value price = src.variab.field("prezzo");
        if (!price.isNull() && price.toDouble("prezzo") != 0)
            a.quantity =
                values::roundHalfEven(line.prezzo.toDouble("prezzo") / price.toDouble(), 3);
        fromCatalogue(src.variab, a);
        return;
    }
    notInCatalogue(line, a);
}

// Finds the article of the line in the catalogue, by its full code and then as a
// price-embedded code; fills the attributes and the quantity.
void fromCatalogueOrDefaults(CatalogueSources& src, const std::string& ean, const ReceiptLine& line,
                             ResolvedArticle& a) {
    if (src.variab.findFirst("codiceEAN = ?", {Value(ean)})) {
        fromCatalogueRow(src.variab, line, a);
        return;
    }
    fromPriceCodeOrDefaults(src, line, a);
}

// The stock fields of the row `row` stands on.
BarcodeStock barcodeStock(const db::Recordset& row) {
    return {row.field("barcodeRow").integer(),
            {Value(), row.field("einv"), row.field("eacq"), row.field("eres"), row.field("even")}};
}
ArticleStock articleStock(const db::Recordset& row) {
    return {{Value(), row.field("qinv"), row.field("qacq"), row.field("qres"), row.field("qven")},
            row.field("costof"),
            row.field("qultven"),
            row.field("dultven")};
}

// The code of the line as the catalogue holds it.
std::string codeOf(const ReceiptLine& line) {
    return values::fixedWidth(line.eanrig.toText("eanrig"), kEanWidth);
}

// A code searched as it stands: neither the no-code mark nor a price-embedded code.
bool searchedAsItStands(const std::string& ean) { return ean != kNoCode && ean.front() != '2'; }

// The search of a code as it stands stands for the department's lookup, the first read the
// line makes of the code: it fails as that lookup would.
template <class Work>
decltype(auto) reportedAsSearch(const BackOffice& office, Work&& work) {
    return reportedAs("cannot open record source", office.settings.mainDbPath,
                      office.db.sqlText(kDepartmentOfCode), std::forward<Work>(work));
}

// A code as it stands (not price-embedded, not the no-code mark): one read of its barcode
// rows serves the department (the first row), the catalogue (the first row that has an
// article, as the catalogue join finds it) and the sale's booking (that article, and the
// first row, which is the barcode the stock is booked on).
void resolveCode(const BackOffice& office, CatalogueSources& src, const std::string& ean,
                 const ReceiptLine& line, ResolvedArticle& a, CodeSearch searched) {
    raiseSearchFailure(office, searched);
    db::Recordset rows = searched.rows ? std::move(*searched.rows) : reportedAsSearch(office, [&] {
        return office.db.open(office.settings.mainDbPath, kRowsOfCode, {Value(ean)});
    });
    departmentOfRow(rows, line, a);
    departmentVat(src.departments, a);
    if (rows.eof()) return fromPriceCodeOrDefaults(src, line, a);
    const BarcodeStock first = barcodeStock(rows);
    while (!rows.eof() && rows.field("codart").isNull()) rows.moveNext();
    if (rows.eof()) return fromPriceCodeOrDefaults(src, line, a);
    fromCatalogueRow(rows, line, a);
    a.stock = SaleStock{articleStock(rows), first};
}

}  // namespace

PrefixRange prefixRange(const std::string& prefix) {
    PrefixRange r{prefix, {}};
    for (std::size_t k = prefix.size(); k-- > 0;) {
        const auto byte = static_cast<unsigned char>(prefix[k]);
        if (byte == 0xFF) continue;
        r.upper = prefix.substr(0, k);
        // A blank at the end would be padding to a column compared without trailing
        // blanks; the next character keeps the range a superset.
        const unsigned char next = byte + 1 == ' ' ? ' ' + 1 : byte + 1;
        r.upper.push_back(static_cast<char>(next));
        break;
    }
    return r;
}

db::Recordset openCatalogue(const BackOffice& office) {
    return office.db.open(office.settings.mainDbPath, kCatalogueJoin);
}

DepartmentVat readDepartments(const BackOffice& office) {
    // Only integers: the department code searched for is one.
    return firstRowPerKey<std::int64_t>(
        office.db, office.settings.mainDbPath,
        "select codice as k, iva as v from reparti where {is_integer(codice)} order by {rowkey}",
        [](const Value& k) { return k.integer(); });
}

CodeSearch searchCodeAlong(const BackOffice& office, const ReceiptLine& line) {
    std::string ean;
    try {
        ean = codeOf(line);
    } catch (const values::ValueError&) {
        return {};  // resolveArticle refuses the line
    }
    if (!searchedAsItStands(ean)) return {};
    CodeSearch search;
    try {
        search.rows = office.db.open(office.settings.mainDbPath, kRowsOfCode, {Value(ean)});
    } catch (const db::DbError&) {
        search.failure = std::current_exception();
    }
    return search;
}

void raiseSearchFailure(const BackOffice& office, const CodeSearch& search) {
    if (search.failure) reportedAsSearch(office, [&] { std::rethrow_exception(search.failure); });
}

ResolvedArticle resolveArticle(const BackOffice& office, CatalogueSources& src,
                               const ReceiptLine& line, CodeSearch searched) {
    ResolvedArticle a;
    std::string ean = codeOf(line);
    const std::string description = values::fixedWidth(line.descrizione.toText("descrizione"), 50);

    if (ean == kNoCode) {
        // Sold without a code: the barcode whose description matches on 25 characters.
        db::Recordset codean = office.db.open(
            office.settings.mainDbPath, "select * from codean where trim(substr(desart,1,25)) = ?",
            {Value(values::trimBlanks(values::leftChars(description, 25)))});
        if (codean.eof()) {
            // No barcode has the line's description: the line books at its keyed department's
            // VAT rate, priced as an article outside the catalogue, with no quantity.
            a.department = values::toInt16(line.codrep, "codrep");
            departmentVat(src.departments, a);
            a.supplierCost = a.averageCost = values::toSingle(line.prezzo.toDouble("prezzo"));
            a.supplierCode = ".";
            return a;
        }
        ean = values::fixedWidth(codean.field("eanare").toText("eanare"), kEanWidth);
    } else if (searchedAsItStands(ean)) {
        resolveCode(office, src, ean, line, a, std::move(searched));
        if (values::trimBlanks(a.supplierCode).empty()) a.supplierCode = ".";
        return a;
    }
    if (ean.front() == '2')
        departmentOfPriceCode(office, ean, line, a);
    else
        departmentOfRow(office.db.open(office.settings.mainDbPath, kDepartmentOfCode, {Value(ean)}),
                        line, a);
    departmentVat(src.departments, a);
    fromCatalogueOrDefaults(src, ean, line, a);
    if (values::trimBlanks(a.supplierCode).empty()) a.supplierCode = ".";
    return a;
}

}  // namespace qor3
