/*
 * Finds or creates the sale header under which one register's receipt lines are gathered.
 * findCurrentSale opens the headers of a register and year and leaves the record source on the
 * latest; continueSale reads that record into a CurrentSale, while openSale adds a new header
 * through the same source. Either way lineNumber is the last one used, ready for the next line.
 */
#include "stages/receipts/sale_header.h"

#include "bookings/numbering.h"
#include "values/dates.h"
#include "values/numeric.h"

namespace qor3 {

using values::Value;

std::int16_t saleYear(std::int32_t day) {
    return values::toInt16(static_cast<double>(values::dateFromDayNumber(day).year), "anno");
}

std::optional<std::int32_t> findCurrentSale(Context& ctx, db::Recordset& vente, std::int16_t cassa,
                                            std::int16_t anno) {
    vente = ctx.db.openEditable(
        ctx.g.salesDbPath,
        {.table = "vente",
         .criterion = "anno = ? and agente = ?",
         .order = "dataor, numero",
         .text = "select * from vente where anno = ? and agente = ? order by dataor, numero"},
        {Value(anno), Value(cassa)});
    if (vente.eof()) return std::nullopt;
    // The ascending order makes the last record the latest: of two headers of one day, numbers 7
    // and 9, it is 9.
    vente.moveLast();
    return values::toDayNumber(vente.field("dataor"), "vente.dataor");
}

CurrentSale continueSale(Context& ctx, const db::Recordset& vente, std::int16_t anno) {
    CurrentSale sale;
    sale.year = anno;
    sale.day = values::toDayNumber(vente.field("dataor"), "vente.dataor");
    sale.number = values::toInt16(vente.field("numero"), "vente.numero");
    // The last line in the order (bnumer, bns); among equal ones the last by row key.
    const std::optional<db::Row> last = ctx.db.queryOne(
        ctx.g.salesDbPath,
        "select bns from venmo where bannoc = ? and bnumer = ? order by bnumer DESC, bns DESC, "
        "{rowkey} DESC limit 1",
        {Value(anno), Value(sale.number)});
    // A header without lines leaves lineNumber at 0, so its first line becomes 1.
    if (last) sale.lineNumber = values::toInt16(last->field("bns"), "venmo.bns");
    return sale;
}

CurrentSale openSale(Context& ctx, db::Recordset& vente, std::int16_t cassa, const Value& bdator) {
    const Value dataor = values::datePart(bdator, "bdator");
    const std::int32_t day = values::toDayNumber(dataor, "bdator");
    // The year follows the line's own day, not the current date: a line of 31 December handled on
    // 1 January is numbered in the old year.
    const std::int16_t anno = saleYear(day);
    const std::int16_t number = nextDocumentNumber(ctx, anno);
    // Neither totals nor regis are set here: registerSale fills them in later, for headers whose
    // regis is Null or not R.
    vente.addNew();
    vente.set("codutente", Value(ctx.g.companyCode));
    vente.set("anno", Value(anno));
    vente.set("numero", Value(number));
    vente.set("dataor", dataor);
    vente.set("cliente", Value(0));
    vente.set("dsccliente", Value("Vendita Casse"));
    vente.set("codsede", Value(0));
    vente.set("dscsede", Value("desedew"));
    vente.set("commesso", Value(0));
    vente.set("annofa", Value(0));
    vente.set("numfa", Value(0));
    vente.set("causa", Value("Vendita"));
    vente.set("spese", Value(0));
    vente.set("bolli", Value(0));
    vente.set("agente", Value(cassa));
    vente.set("tipodoc", Value("VENDITE"));
    vente.set("colli", Value(0));
    vente.set("peso", Value(0));
    vente.set("omaggio", Value(0));
    vente.update();
    return CurrentSale{anno, number, 0, day};
}

}  // namespace qor3
