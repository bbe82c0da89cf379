// Document counters in `numeri`: one row per company, year and type holds the last number
// used. Neither operation takes a transaction: each writes in the caller's.

#include "bookings/numbering.h"

#include <optional>

#include "values/numeric.h"

namespace qor3 {

namespace {

using values::Value;

// The counter row of a company, year and type (the first by row key, should there be two) and
// its last number.
std::optional<db::Row> counterRow(Context& ctx, std::int16_t companyCode, std::int16_t anno,
                                  const std::string& tipo) {
    return ctx.db.queryOne(ctx.g.mainDbPath,
                           "select {rowkey} as counter_row, ultnum from numeri where codutente = ? "
                           "and anno = ? and tipo = ? order by {rowkey} limit 1",
                           {Value(companyCode), Value(anno), Value(tipo)});
}

void setCounter(Context& ctx, const db::Row& counter, const Value& number) {
    ctx.db.execute(ctx.g.mainDbPath, "update numeri set ultnum = ? where {rowkey} = ?",
                   {number, counter.field("counter_row")});
}

}  // namespace

std::int16_t nextDocumentNumber(Context& ctx, std::int16_t anno) {
    const std::optional<db::Row> counter = counterRow(ctx, ctx.g.companyCode, anno, "VE");
    const std::int16_t last =
        counter ? values::toInt16(counter->field("ultnum"), "numeri.ultnum") : std::int16_t{0};
    // Formed before anything is written, so that an overflow leaves the row as it was.
    const std::int16_t next = values::toInt16(static_cast<double>(last) + 1.0, "numeri.ultnum + 1");
    if (counter)
        setCounter(ctx, *counter, Value(next));
    else
        ctx.db.execute(ctx.g.mainDbPath,
                       "insert into numeri (codutente, anno, tipo, descrizione, ultnum) "
                       "values (?, ?, 'VE', 'Vendite', ?)",
                       {Value(ctx.g.companyCode), Value(anno), Value(next)});
    return next;
}

void raiseCounter(Context& ctx, std::int16_t companyCode, const std::string& tipo,
                  std::int16_t anno, const values::Value& numero) {
    const std::optional<db::Row> counter = counterRow(ctx, companyCode, anno, tipo);
    if (!counter) return;  // an invoice type without a counter row keeps having none
    if (!values::greaterThan(numero, counter->field("ultnum"))) return;
    setCounter(ctx, *counter, numero);
}

}  // namespace qor3
