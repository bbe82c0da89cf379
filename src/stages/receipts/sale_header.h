#pragma once
// The sale header (table vente of the sales database) that gathers the receipt lines of one
// register and one calendar day. A header's year (anno) is the year of its day, and its
// number comes from that year's sales numbering.

#include <cstdint>
#include <optional>

#include "db/recordset.h"
#include "run/turn.h"
#include "values/value.h"

namespace qor3 {

// A real header that receives lines.
struct CurrentSale {
    std::int16_t year = 0;        // vente.anno: the year of its day
    std::int16_t number = 0;      // vente.numero
    std::int16_t lineNumber = 0;  // highest bns written into it
    std::int32_t day = 0;         // day number of its dataor
};

// The year of the sales of day `day` (a day number): the year of its date.
std::int16_t saleYear(std::int32_t day);

// Opens `vente` on the register's headers of year `anno` (ordered by dataor, numero) and
// leaves it on the latest of them, or at end when there is none. Returns the day number of
// the latest header's dataor, or nullopt when there is none.
std::optional<std::int32_t> findCurrentSale(const BackOffice& office, db::Recordset& vente,
                                            std::int16_t registerNo, std::int16_t year);

// The header of year `anno` on which `vente` stands as the sale that receives further lines:
// its number and day, and the highest bns of its lines (0 without lines).
CurrentSale continueSale(const BackOffice& office, const db::Recordset& vente, std::int16_t year);

// Opens a new header for a line of day `bdator` (its date part is stored as dataor) and
// returns it: the year of that day, the next sales number of that year, line number 0, the
// line's day. Added through `vente`, which stays where it stood. Writes in the caller's
// transaction.
CurrentSale openSale(const BackOffice& office, db::Recordset& vente, std::int16_t registerNo,
                     const values::Value& bdator);

}  // namespace qor3
