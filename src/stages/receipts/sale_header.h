#pragma once
// The sale header (table vente of the sales database) that gathers the receipt lines of one
// register and one calendar day, numbered by the sales numbering.

#include <cstdint>
#include <optional>

#include "app/context.h"
#include "db/recordset.h"
#include "values/value.h"

namespace qor3 {

// The header that receives the lines of a run.
struct CurrentSale {
    std::int16_t number = 0;      // vente.numero
    std::int16_t lineNumber = 0;  // highest bns written into it
    std::int32_t day = 0;         // day number of its dataor; 0 matches no receipt day
};

// Opens `vente` on the register's headers of the year (ordered by dataor, numero) and
// leaves it on the latest of them, or at end when there is none. The latest header is the
// current sale when its day is `firstLineDay` (the day of the first waiting line; nullopt
// when that line has no readable date): the lines then continue after its highest bns.
// Otherwise the current sale is empty and the first line opens a new header.
CurrentSale Trovo_vendita_corrente(Context& ctx, db::Recordset& vente, std::int16_t cassa,
                                   std::optional<std::int32_t> firstLineDay);

// Opens a new header for a line of day `bdator` (its date part is stored as dataor):
// the next sales number, line number 0, the line's day. Added through `vente`, which stays
// where it stood. Writes in the caller's transaction.
void Apro_vendita(Context& ctx, db::Recordset& vente, CurrentSale& sale, std::int16_t cassa,
                  const values::Value& bdator);

}  // namespace qor3
