#pragma once
// The back-office records of an invoice copied from a register: the header in `fatte` and
// each line in `fatmo`.
//
// Each fill assigns the fields of one record, in the order of the table, on a record that
// the caller has put into addNew() and then updates. Register values are copied as the
// register holds them (a Null stays Null); fields not named keep the table's defaults.

#include "app/context.h"
#include "db/recordset.h"

namespace qor3 {

// The header from the register's current invoice: the register's fields, dataUs from
// datafa, codutente CodUtente, colli 0, peso 0, note ".", omaggio 0, fatturadascontrino "C".
void Riempio_testata_fattura(Context& ctx, db::Recordset& fatte, const db::Recordset& fatteCassa);

// The line from the register's current line: the register's fields, colli from quantita,
// codute CodUtente, unitam "PZ" unless the register's is non-blank, and articoli resolved
// through the back-office codean when the register's is 0 (the barcode looked up is left
// in EanCorrente).
void Riempio_riga_fattura(Context& ctx, db::Recordset& fatmo, const db::Recordset& fatmoCassa);

}  // namespace qor3
