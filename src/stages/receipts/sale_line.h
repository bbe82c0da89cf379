#pragma once
// The sale line (table venmo of the sales database) written for a receipt line, with the
// duplicate check that keeps a receipt line from being written twice, the VAT split of its
// total and the bookings it triggers: stock, last sale and loyalty points.

#include <cstdint>
#include <string>

#include "db/recordset.h"
#include "run/context.h"
#include "stages/receipts/article_resolution.h"
#include "stages/receipts/receipt_line.h"
#include "stages/receipts/sale_header.h"

namespace qor3 {

// Opens `vendite` on the sale lines written for this receipt line (same day, register,
// receipt number, line number and time in seconds) and tells whether there is one.
bool Cerco_riga_importata(Context& ctx, db::Recordset& vendite, const ReceiptLine& line,
                          const ReceiptKey& key, std::int16_t cassa);

// Whether the back office holds a sale line for this receipt line (the same criterion),
// read as it is stored now: after a commit, whether that commit went through or not.
bool saleLineStored(Context& ctx, const ReceiptLine& line, const ReceiptKey& key,
                    std::int16_t cassa);

// What differs between the sale line on which `stored` stands (found by the duplicate check)
// and the receipt line: "quantita 2 invece di 1, ..." for the code, quantity, price and
// total; "" when they agree.
std::string differencesFromStored(const db::Recordset& stored, const ReceiptLine& line);

// Adds the sale line to `vendite` as line lineNumber + 1 of `sale` (raised here), books the
// stock (unless the receipt line reads "E"), the last sale and, for lines of type 23 and 24
// with a card, the points; then saves it. `ivadb` holds the VAT rates. Writes in the
// caller's transaction; fails with ValueError on a Null that must be converted and on a
// 16-bit overflow (line number, points).
void Scrivo_riga_vendita(Context& ctx, db::Recordset& vendite, db::Recordset& ivadb,
                         const ReceiptLine& line, const ReceiptKey& key, const ResolvedArticle& a,
                         CurrentSale& sale);

// The VAT percentage of a VAT code ("00" rendering) in `ivadb`; 0 without a row.
std::int16_t percentualeIva(db::Recordset& ivadb, const std::string& iva);

}  // namespace qor3
