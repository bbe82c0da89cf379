#pragma once
// The stock update of a sold article and its barcode, and the last-sale stamp.

#include "run/context.h"
#include "values/value.h"

namespace qor3 {

// Books the movement described by CodArticolo, EanCorrente, QtaMovimento(1..4) and
// SegnoMovimento(1..4) on listi01 and codean, then clears the movement (1..5).
// Takes no transaction of its own. On a failure the movement is left as it was.
void Aggiorno_giacenza(Context& ctx);

// Stamps the day and the quantity of the last sale on the article CodArticolo.
void Aggiorno_ultima_vendita(Context& ctx, const values::Value& DataVendita,
                             const values::Value& QtaVenduta);

// A sale of the article CodArticolo: the stock movement (when `bookStock`, as
// Aggiorno_giacenza books it) and the last-sale stamp, written to the article in one update.
// Same end state as Aggiorno_giacenza followed by Aggiorno_ultima_vendita.
void bookSale(Context& ctx, bool bookStock, const values::Value& DataVendita,
              const values::Value& QtaVenduta);

}  // namespace qor3
