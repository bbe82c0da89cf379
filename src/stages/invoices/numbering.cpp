// Document counters in `numeri`: one row per company, year and type holds the last number
// used. Neither operation takes a transaction: each writes in the caller's.

#include "stages/invoices/numbering.h"

#include "values/numeric.h"

namespace qor3 {

namespace {

using values::Value;

// The counter row is written through a record source, not a bare UPDATE, so that a number
// that is not one (a text in numero) fails as an assignment to the numeric field and the row
// stays as it was.
constexpr db::EditableSource kCounter{.table = "numeri",
                                      .criterion = "codutente = ? and anno = ? and tipo = ?"};

db::Recordset openCounter(Context& ctx, std::int16_t codUtente, std::int16_t anno,
                          const std::string& tipo) {
    return ctx.db.openEditable(ctx.g.PercorsoDati, kCounter,
                               {Value(codUtente), Value(anno), Value(tipo)});
}

}  // namespace

std::int16_t Prossimo_numero(Context& ctx, const std::int16_t& anno) {
    db::Recordset variab2 = openCounter(ctx, ctx.g.CodUtente, anno, "VE");
    std::int16_t last = 0;
    if (variab2.eof()) {
        variab2.addNew();
        variab2.set("codutente", Value(ctx.g.CodUtente));
        variab2.set("anno", Value(anno));
        variab2.set("tipo", "VE");
        variab2.set("descrizione", "Vendite");
    } else {
        variab2.edit();
        last = values::toInt16(variab2.field("ultnum"), "numeri.ultnum");
    }
    // Formed before anything is assigned, so that an overflow leaves the row as it was
    // (the pending edit is discarded with the record source).
    const std::int16_t next = values::toInt16(static_cast<double>(last) + 1.0, "numeri.ultnum + 1");
    variab2.set("ultnum", Value(next));
    variab2.update();
    return next;
}

void Alzo_contatore(Context& ctx, std::int16_t codUtente, const std::string& tipo,
                    std::int16_t anno, const values::Value& numero) {
    db::Recordset numeri = openCounter(ctx, codUtente, anno, tipo);
    if (numeri.eof()) return;  // an invoice type without a counter row keeps having none
    if (!values::greaterThan(numero, numeri.field("ultnum"))) return;
    numeri.edit();
    numeri.set("ultnum", numero);
    numeri.update();
}

}  // namespace qor3
