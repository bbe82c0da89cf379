/*
 * Turns a register's invoice into back-office records, and supplies the key, the line-number check
 * and the refusal text that the import needs around that. Fields with the same name on both sides
 * are copied through name lists, while renamed, constant or derived ones are set singly between
 * the lists. The fills only assign to the record they are given, so adding, updating and
 * committing it stay with the caller. Apart from that, filling a line may read the back-office
 * barcodes to find its article.
 */
#include "stages/invoices/invoice_records.h"

#include <array>
#include <optional>
#include <string_view>

#include "values/numeric.h"
#include "values/text.h"

namespace qor3 {

namespace {

using values::Value;

template <std::size_t N>
void copySameNames(db::Recordset& to, const db::Recordset& from,
                   const std::array<std::string_view, N>& names) {
    // One name serves both the read and the write, so a listed field must exist in both records.
    for (std::string_view name : names) to.set(name, from.field(name));
}

// The article of a register line. A line without an article code (0) names its article by
// barcode; one whose barcode is missing (Null) has nothing to look up and keeps 0.
Value lineArticle(Context& ctx, const db::Recordset& line) {
    const Value articoli = line.field("articoli");
    if (!values::equals(articoli, Value(0))) return articoli;
    const Value eanrig = line.field("eanrig");
    if (eanrig.isNull()) return articoli;
    const std::string ean = values::fixedWidth(eanrig.toText("fatmo.eanrig"), 13);
    // Several rows may share a barcode; the first by row key decides, so the choice does not
    // depend on the order of the result.
    const std::optional<db::Row> codean = ctx.db.queryOne(
        ctx.g.mainDbPath, "select * from codean where eanare = ? order by {rowkey} limit 1",
        {Value(ean)});
    // An unknown barcode keeps 0, and the line is still copied instead of holding back its
    // invoice.
    if (!codean) return articoli;
    return codean->field("codare");
}

// "PZ" unless the register's unit holds more than blanks; then the unit as stored.
Value lineUnit(const db::Recordset& line) {
    const Value unitam = line.field("unitam");
    if (unitam.isNull() || values::trimBlanks(unitam.toText("fatmo.unitam")).empty())
        return Value("PZ");
    // Trimming serves only the test above: a unit of two blanks becomes "PZ", while "KG " is kept
    // with its trailing blank.
    return unitam;
}

constexpr std::array<std::string_view, 3> kHeaderKey = {"anno", "numero", "codtipdoc"};
// The declared length has to match the names: one name too many does not compile, but one too few
// leaves an empty entry that would be used as a field name.
constexpr std::array<std::string_view, 17> kHeaderData = {
    "dataor",   "ora",    "cliente", "dsccliente", "codsede", "dscsede", "codlis", "fl1ts", "regis",
    "commesso", "annofa", "numfa",   "datafa",     "causa",   "spese",   "bolli",  "agente"};
constexpr std::array<std::string_view, 3> kHeaderTotals = {"totale", "totimp", "totiva"};
// The seven VAT slots, slot by slot: imp, iva, ims.
constexpr std::array<std::string_view, 21> kHeaderSlots = {
    "imp01", "iva01", "ims01", "imp02", "iva02", "ims02", "imp03",
    "iva03", "ims03", "imp04", "iva04", "ims04", "imp05", "iva05",
    "ims05", "imp06", "iva06", "ims06", "imp07", "iva07", "ims07"};

// The first four fields are the ones the import searches to see whether a line is already held, so
// they are copied unchanged.
constexpr std::array<std::string_view, 5> kLineKey = {"bannoc", "bnumer", "codtipdoc", "bns",
                                                      "bdator"};
constexpr std::array<std::string_view, 13> kLineData = {
    "imballo",     "costof", "cosmp",  "quantita", "bflag1",      "bflag2", "tipmov",
    "descrizione", "iva",    "prezzo", "totrig",   "totaleivato", "eanrig"};
constexpr std::array<std::string_view, 5> kLineOffer = {"codafo", "scopro", "przpro", "sconto",
                                                        "commesso"};
constexpr std::array<std::string_view, 8> kLineTail = {"taglia", "desfor", "desgru", "annobo",
                                                       "numbo",  "databo", "provvi", "codrep"};

}  // namespace

InvoiceKey readInvoiceKey(const db::Recordset& invoice) {
    InvoiceKey key;
    // Year comes before number, so an invoice with both unfit is refused for its year.
    key.anno = values::wholeInt16(invoice.field("anno"), "anno");
    key.numero = values::wholeNumber(invoice.field("numero"), "numero");
    key.tipo = invoice.field("codtipdoc").toText("codtipdoc");
    return key;
}

void checkLineNumbers(db::Recordset& lines) {
    for (lines.moveFirst(); !lines.eof(); lines.moveNext()) {
        try {
            // The converted number is dropped; only the failure matters here, before anything of
            // the invoice is written.
            values::wholeInt16(lines.field("bns"), "bns");
        } catch (const values::ValueError& e) {
            // The prefix tells a refusal caused by a line from one caused by the header.
            throw values::ValueError(std::string("riga con ") + e.what());
        }
    }
    // The copy loop starts from the current row, so without this rewind it would find the end and
    // store a header without lines.
    lines.moveFirst();
}

std::string refusedInvoiceMessage(const db::Recordset& invoice, std::int16_t i,
                                  const std::string& why) {
    // The fields are shown raw because the key itself may be what was refused: a Null number with
    // year 2026 and type "A" at register 3 begins "- Fattura Null/2026 A della cassa 3".
    auto shown = [](const Value& v) { return v.isNull() ? std::string("Null") : v.toText(); };
    return "- Fattura " + shown(invoice.field("numero")) + "/" + shown(invoice.field("anno")) +
           " " + shown(invoice.field("codtipdoc")) + " della cassa " + std::to_string(i) +
           " non importata: " + why;
}

void fillInvoiceHeader(Context& ctx, db::Recordset& fatte, const db::Recordset& fatteCassa) {
    fatte.set("codutente", Value(ctx.g.companyCode));
    copySameNames(fatte, fatteCassa, kHeaderKey);
    copySameNames(fatte, fatteCassa, kHeaderData);
    fatte.set("codPagamento", fatteCassa.field("codpagamento"));
    fatte.set("tipodoc", fatteCassa.field("tipodoc"));
    fatte.set("dataUs", fatteCassa.field("datafa"));  // the invoice date, not a dataUs of its own
    fatte.set("colli", Value(0));
    fatte.set("peso", Value(0));
    fatte.set("note", Value("."));
    fatte.set("omaggio", Value(0));
    copySameNames(fatte, fatteCassa, kHeaderTotals);
    copySameNames(fatte, fatteCassa, kHeaderSlots);
    fatte.set("fatturadascontrino", Value("C"));
}

void fillInvoiceLine(Context& ctx, db::Recordset& fatmo, const db::Recordset& fatmoCassa) {
    fatmo.set("codute", Value(ctx.g.companyCode));
    copySameNames(fatmo, fatmoCassa, kLineKey);
    // A line with articoli 77 keeps 77 without a lookup; one with 0 whose barcode row has codare
    // 512 is stored with 512.
    fatmo.set("articoli", lineArticle(ctx, fatmoCassa));
    fatmo.set("unitam", lineUnit(fatmoCassa));
    copySameNames(fatmo, fatmoCassa, kLineData);
    fatmo.set("colli", fatmoCassa.field("quantita"));  // the quantity, not a colli of its own
    copySameNames(fatmo, fatmoCassa, kLineOffer);
    fatmo.set("dscColore", fatmoCassa.field("dsccolore"));
    copySameNames(fatmo, fatmoCassa, kLineTail);
}

}  // namespace qor3
