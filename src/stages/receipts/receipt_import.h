#pragma once
// The receipt import: the last stage of a register's chain.

#include <cstdint>

#include "run/context.h"

namespace qor3 {

// Imports the receipt lines waiting at register i (0 to kMaxRegisters, else
// std::out_of_range) into back-office sales, then consumes the register's day flag file and
// starts the customer loader. Returns the working register number: the numcassa of the last
// line imported, or i when none was.
std::int16_t importReceipts(Context& ctx, std::int16_t i);

}  // namespace qor3
