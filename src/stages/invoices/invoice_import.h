#pragma once
// The invoice import: the invoices a register issued become back-office invoices.

#include <string>

#include "log/run_log.h"
#include "run/turn.h"

namespace qor3 {

// What an invoice import came to.
struct InvoiceImport {
    long copied = 0;  // invoices committed, header and lines
};

// Copies every invoice of the register's database at `registerPath` (fl1ts "F") that the
// back office does not hold yet, each with its lines and its counter in one transaction. An
// invoice that cannot be copied is logged and left for a later pass.
InvoiceImport importInvoices(const BackOffice& office, log::RunLog& log, StageOutput& out,
                             const Turn& turn, const std::string& registerPath);

}  // namespace qor3
