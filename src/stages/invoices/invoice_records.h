#pragma once
// The back-office records of an invoice copied from a register: the header in `fatte` and
// each line in `fatmo`.
//
// Each fill assigns the fields of one record, in the order of the table, on a record that
// the caller has put into addNew() and then updates. Register values are copied as the
// register holds them (a Null stays Null); fields not named keep the table's defaults.

#include <cstdint>
#include <string>

#include "db/recordset.h"
#include "run/turn.h"

namespace qor3 {

// The key of a register invoice: number, year and document type.
struct InvoiceKey {
    values::Value numero;  // a whole number
    std::int16_t year = 0;
    std::string documentType;
};

// The key of the register's current invoice. Year and number must be whole (a header copied
// with a year of 2026.5 would not be found as 2026 by the next pass). Fails with ValueError.
InvoiceKey readInvoiceKey(const db::Recordset& fatteCassa);

// Checks that every line of `lines` has a whole 16-bit line number, and leaves `lines` on its
// first line. Fails with ValueError ("riga con bns ...") on the first that has not.
void checkLineNumbers(db::Recordset& lines);

// "- Fattura <numero>/<anno> <codtipdoc> della cassa <i> non importata: <why>"
std::string refusedInvoiceMessage(const db::Recordset& fatteCassa, std::int16_t i,
                                  const std::string& why);

// The header from the register's current invoice: the register's fields, dataUs from
// datafa, codutente companyCode, colli 0, peso 0, note ".", omaggio 0, fatturadascontrino "C".
void fillInvoiceHeader(const BackOffice& office, db::Recordset& fatte,
                       const db::Recordset& fatteCassa);

// The line from the register's current line: the register's fields, colli from quantita,
// codute companyCode, unitam "PZ" unless the register's is non-blank, and articoli resolved
// through the back-office codean when the register's is 0.
void fillInvoiceLine(const BackOffice& office, db::Recordset& fatmo,
                     const db::Recordset& fatmoCassa);

}  // namespace qor3
