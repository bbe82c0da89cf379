#pragma once
// The invoice import: a register's invoices (fl1ts "F") that the back office lacks are
// copied into the main database.

#include <cstdint>

#include "run/context.h"

namespace qor3 {

// The invoice import of register i (0 to kMaxRegisters, else std::out_of_range). A register
// that does not answer keeps its invoices for a later pass. An invoice that cannot be copied
// is logged and left at the register; any other failure goes to the caller.
void copyInvoices(Context& ctx, std::int16_t i);

}  // namespace qor3
