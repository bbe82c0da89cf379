#pragma once
// Registration of a register's sales: each sale header's VAT summary and totals written
// into it, and the header marked registered ("R").

#include <cstdint>
#include <string>
#include <vector>

#include "log/run_log.h"
#include "platform/interfaces.h"
#include "run/turn.h"

namespace qor3 {

// A header that a registration wrote.
struct RegisteredSale {
    std::int16_t year = 0;
    std::int16_t numero = 0;
    std::string dataor;  // as stored, printable
};

// Registers every sale header of register `cassa` (agente) that is not registered (regis
// other than "R", Null included) whose day is on or before `today` (a day number) and not
// before the day of the register's latest registered header (the latest one whose day can
// be read), in day order, then numero. Older unregistered headers and headers of a later
// day are left as they are. Each header is registered with its own lines (bnumer its
// numero, bannoc its anno): the lines that count (tipmov "AR", bflag2 not "A", totiva not
// 0) give totale (their totiva, where totrig is not Null) and, through addToVatSummary with
// totrig as both the line amount and the net amount, the seven VAT slots; totimp and totiva
// are the slot sums rounded to 2 decimals. A line that counts but holds a value its field
// cannot take (iva Null, a totiva or totrig that is not a finite number) is left out and
// logged. Fails (ValueError) on a header whose numero or anno cannot be read; what the
// headers before it wrote is then the caller's to roll back.
// Logs "Sto registrando la vendita N. Attendere prego ..." and "Calcolo i totali della
// vendita ..." for each header as it goes. Returns the headers registered, in that order.
// Writes in the caller's transaction.
std::vector<RegisteredSale> registerPendingSales(const BackOffice& office, log::RunLog& log,
                                                 std::int16_t registerNo, std::int32_t today);

// Logs the registrations of register `cassa` once they are committed, for each header:
// "Vendita N REGISTRATA CON SUCCESSO." (the window handling its pending events before and
// after it) and "- Vendita N/anno del <dataor> della cassa C registrata".
void logRegistered(log::RunLog& log, platform::EventPump& pump, std::int16_t registerNo,
                   const std::vector<RegisteredSale>& sales);

}  // namespace qor3
