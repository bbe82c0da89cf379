#pragma once
// The sale line (table venmo of the sales database) written for a receipt line, with the
// duplicate check that keeps a receipt line from being written twice, the VAT split of its
// total and the bookings it triggers: stock, last sale and loyalty points.

#include <cstdint>
#include <exception>
#include <map>
#include <optional>
#include <string>

#include "db/recordset.h"
#include "platform/interfaces.h"
#include "run/turn.h"
#include "stages/receipts/article_resolution.h"
#include "stages/receipts/receipt_line.h"
#include "stages/receipts/sale_header.h"

namespace qor3 {

// The VAT rates (aliquote.perce) by code, as the first row of aliquote with that code holds it.
using VatRates = std::map<std::string, values::Value>;
VatRates readVatRates(const BackOffice& office);

// Whether a sale line was written for this receipt line before (same day, register, receipt
// number, line number and time in seconds): nullopt when not; else what differs between the
// stored sale line and the receipt line (see differencesFromStored).
std::optional<std::string> isLineImported(const BackOffice& office, const ReceiptLine& line,
                                          const ReceiptKey& key, std::int16_t registerNo);
// The same in two steps, so that other reads can travel with the check: the check sent, then
// read. `sentAfter`: the failure of a read sent after the check that took the check's answer
// with its own (it is the check's failure, or one before it, when the check has no answer).
db::PendingQuery sendLineCheck(const BackOffice& office, const ReceiptLine& line,
                               const ReceiptKey& key, std::int16_t registerNo);
std::optional<std::string> isLineImported(const BackOffice& office, const ReceiptLine& line,
                                          const ReceiptKey& key, std::int16_t registerNo,
                                          db::PendingQuery& check,
                                          const std::exception_ptr& sentAfter = nullptr);

// The sale lines of this receipt line, opened updatable: the source that the sale lines of
// a run are added to (its text names them in a failure).
db::Recordset openSaleLines(const BackOffice& office, const ReceiptLine& line,
                            const ReceiptKey& key, std::int16_t registerNo);

// Whether the back office holds a sale line for this receipt line (the same criterion),
// read as it is stored now: after a commit, whether that commit went through or not.
bool saleLineStored(const BackOffice& office, const ReceiptLine& line, const ReceiptKey& key,
                    std::int16_t registerNo);

// What differs between the sale line on which `stored` stands (found by the duplicate check)
// and the receipt line: "quantita 2 invece di 1, ..." for the code, quantity, price and
// total; "" when they agree.
std::string differencesFromStored(const db::Recordset& stored, const ReceiptLine& line);

// Adds the sale line to `vendite` as line lineNumber + 1 of `sale` (raised here), books the
// stock (unless the receipt line reads "E"), the last sale and, for lines of type 23 and 24
// with a card, the points; then saves it. `vendite` is any updatable source of venmo (the
// line is added to it). Writes in the
// caller's transaction; fails with ValueError on a Null that must be converted and on a
// 16-bit overflow (line number, points), and then before its first write. Only the points'
// booking (a card line of type 23 or 24) can fail after writing.
// Whether `sale` has no line number left: writeSaleLine then refuses the line before
// anything else, always with the same message.
bool saleIsFull(const CurrentSale& sale);

void writeSaleLine(const BackOffice& office, const platform::FileSystem& files,
                   platform::Clock& clock, db::Recordset& vendite, const VatRates& rates,
                   const ReceiptLine& line, const ReceiptKey& key, const ResolvedArticle& a,
                   CurrentSale& sale);

// The VAT percentage of a VAT code ("00" rendering); 0 without a row.
std::int16_t vatRate(const VatRates& rates, const std::string& iva);

}  // namespace qor3
