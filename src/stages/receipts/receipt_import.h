#pragma once
// The receipt import: the receipt lines waiting at a register become back-office sales.

#include <cstdint>
#include <string>

#include "run/context.h"

namespace qor3 {

// What a receipt import came to, and what the day registration after it works with.
struct ReceiptImport {
    // The working register number: the numcassa of the last line imported, else the
    // register imported from.
    std::int16_t working = 0;
    // A stop asked of the run ended the import with lines still waiting: the day is not
    // registered, its flag stays for the next run.
    bool stopped = false;
    std::string registerPath;  // the register's database path, as the import read it
    std::int32_t today = 0;    // the clock's day as the import began, a day number
};

// Imports the receipt lines waiting at register i (0 to kMaxRegisters, else
// std::out_of_range) into back-office sales. A register that does not answer is logged
// ("******** Cassa non collegata *******") and has nothing imported.
ReceiptImport importReceipts(Context& ctx, std::int16_t i);

}  // namespace qor3
