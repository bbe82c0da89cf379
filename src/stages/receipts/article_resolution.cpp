#include "stages/receipts/article_resolution.h"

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

// Department (and its description) from the barcode of the line, else the line's own.
void departmentFromBarcode(Context& ctx, const ReceiptLine& line, ResolvedArticle& a) {
    const std::string& ean = ctx.g.EanCorrente;
    const std::string order = " order by codean.rowid limit 1";
    db::Recordset row;
    if (ean.front() == '2') {
        const std::string prefix = values::leftChars(ean, 7);
        const PrefixRange r = prefixRange(prefix);
        row = r.upper.empty()
                  ? ctx.db.open(ctx.g.PercorsoDati,
                                std::string(kDepartmentOfBarcode) +
                                    "codean.eanare >= ? and substr(codean.eanare,1,7) = ?" + order,
                                {Value(r.lower), Value(prefix)})
                  : ctx.db.open(ctx.g.PercorsoDati,
                                std::string(kDepartmentOfBarcode) +
                                    "codean.eanare >= ? and codean.eanare < ? and "
                                    "substr(codean.eanare,1,7) = ?" +
                                    order,
                                {Value(r.lower), Value(r.upper), Value(prefix)});
    } else {
        row = ctx.db.open(ctx.g.PercorsoDati,
                          std::string(kDepartmentOfBarcode) + "codean.eanare = ?" + order,
                          {Value(ean)});
    }
    if (!row.eof() && !row.field("codart").isNull()) {
        a.departmentDescription = "";
        const Value desrep = row.field("desrep");
        if (!desrep.isNull()) a.departmentDescription = desrep.toText("desrep");
        a.department = values::toInt16(row.field("codrep"), "listi01.codrep");
        return;
    }
    a.department = values::toInt16(line.codrep, "codrep");
}

// VAT code of the department: its iva, 10 when that is Null, 0 without the department.
void departmentVat(db::Table& reparti, ResolvedArticle& a) {
    a.vatCode = 0;
    if (reparti.seek({Value(a.department)})) {
        const Value iva = reparti.field("iva");
        a.vatCode = iva.isNull() ? std::int16_t{10} : values::toInt16(iva, "reparti.iva");
    }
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

// Finds the article of the line in the catalogue, by its full code and then as a
// price-embedded code; fills the attributes and the quantity.
void fromCatalogueOrDefaults(Context& ctx, CatalogueSources& src, const ReceiptLine& line,
                             ResolvedArticle& a) {
    if (src.variab.findFirst("codiceEAN = ?", {Value(ctx.g.EanCorrente)})) {
        const Value pezzix = src.variab.field("pezzix");
        const double pieces = pezzix.isNull() ? 1.0 : pezzix.toDouble("pezzix");
        a.quantity = line.quantita.toDouble("quantita") * pieces;
        fromCatalogue(src.variab, a);
        return;
    }
    // The price digits differ from sale to sale: the catalogue holds the code with zeros
    // in their place, found on its first 12 characters (the check digit is ignored).
    const std::string first7 = values::leftChars(line.eanrig.toText("eanrig"), 7);
    ctx.g.EanCorrente = values::fixedWidth(first7 + "000000", kEanWidth);
    if (findByPrefix(src.variab, "codiceEAN", values::leftChars(ctx.g.EanCorrente, 12))) {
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

db::Recordset openCatalogue(Context& ctx) {
    return ctx.db.open(ctx.g.PercorsoDati, kCatalogueJoin);
}

db::Table openDepartments(Context& ctx) {
    db::Table t = ctx.db.openTable(ctx.g.PercorsoDati, "reparti");
    t.setIndex("reparto");
    return t;
}

ResolvedArticle Risolvo_articolo(Context& ctx, CatalogueSources& src, const ReceiptLine& line) {
    ResolvedArticle a;
    ctx.g.EanCorrente = values::fixedWidth(line.eanrig.toText("eanrig"), kEanWidth);
    const std::string description = values::fixedWidth(line.descrizione.toText("descrizione"), 50);

    bool resolved = true;
    if (ctx.g.EanCorrente == kNoCode) {
        // Sold without a code: the barcode whose description matches on 25 characters.
        db::Recordset codean = ctx.db.open(
            ctx.g.PercorsoDati, "select * from codean where trim(substr(desart,1,25)) = ?",
            {Value(values::trimBlanks(values::leftChars(description, 25)))});
        if (codean.eof())
            resolved = false;
        else
            ctx.g.EanCorrente =
                values::fixedWidth(codean.field("eanare").toText("eanare"), kEanWidth);
    }
    if (resolved) {
        departmentFromBarcode(ctx, line, a);
        departmentVat(src.reparti, a);
        fromCatalogueOrDefaults(ctx, src, line, a);
    } else {
        // No barcode has the line's description: the line books at its keyed department's
        // VAT rate, priced as an article outside the catalogue, with no quantity.
        a.department = values::toInt16(line.codrep, "codrep");
        departmentVat(src.reparti, a);
        a.supplierCost = a.averageCost = values::toSingle(line.prezzo.toDouble("prezzo"));
    }
    if (values::trimBlanks(a.supplierCode).empty()) a.supplierCode = ".";
    return a;
}

}  // namespace qor3
