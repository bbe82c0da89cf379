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
std::optional<db::Row> counterRow(const BackOffice& office, std::int16_t companyCode,
                                  std::int16_t year, const std::string& documentType) {
    return office.db.queryOne(
        office.settings.mainDbPath,
        "select {rowkey} as counter_row, ultnum from numeri where codutente = ? "
        "and anno = ? and tipo = ? order by {rowkey} limit 1",
        {Value(companyCode), Value(year), Value(documentType)});
}

void setCounter(const BackOffice& office, const db::Row& counter, const Value& number) {
    office.db.execute(office.settings.mainDbPath, "update numeri set ultnum = ? where {rowkey} = ?",
                      {number, counter.field("counter_row")});
}

}  // namespace

std::int16_t nextDocumentNumber(const BackOffice& office, std::int16_t year) {
    const std::optional<db::Row> counter =
        counterRow(office, office.settings.companyCode, year, "VE");
    const std::int16_t last =
        counter ? values::toInt16(counter->field("ultnum"), "numeri.ultnum") : std::int16_t{0};
    // Formed before anything is written, so that an overflow leaves the row as it was.
    const std::int16_t next = values::toInt16(static_cast<double>(last) + 1.0, "numeri.ultnum + 1");
    if (counter)
        setCounter(office, *counter, Value(next));
    else
        office.db.execute(office.settings.mainDbPath,
                          "insert into numeri (codutente, anno, tipo, descrizione, ultnum) "
                          "values (?, ?, 'VE', 'Vendite', ?)",
                          {Value(office.settings.companyCode), Value(year), Value(next)});
    return next;
}

void raiseCounter(const BackOffice& office, std::int16_t companyCode,
                  const std::string& documentType, std::int16_t year, const values::Value& number) {
    const std::optional<db::Row> counter = counterRow(office, companyCode, year, documentType);
    if (!counter) return;  // an invoice type without a counter row keeps having none
    if (!values::greaterThan(number, counter->field("ultnum"))) return;
    setCounter(office, *counter, number);
}

}  // namespace qor3
