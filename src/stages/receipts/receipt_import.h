#pragma once
// The receipt import: the receipt lines waiting at a register become back-office sales.

#include <cstdint>
#include <string>

#include "log/run_log.h"
#include "platform/interfaces.h"
#include "run/turn.h"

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

// The platform parts the import acts through.
struct ReceiptPlatform {
    const platform::FileSystem& files;  // whether the loyalty database is there
    platform::Clock& clock;
    platform::EventPump& pump;  // a stop asked of the run ends the import between batches
    platform::MessageBox& box;  // tells the operator of a missing loyalty database
};

// The import begins: "Controllo se ci sono scontrini da importare dalle casse".
void beginReceiptImport(log::RunLog& log);

// Imports the receipt lines waiting at the register's database at `registerPath` into
// back-office sales; each batch's lines are told to `out` once committed. A register that did
// not answer its probe (turn.answered) is logged ("******** Cassa non collegata *******")
// and has nothing imported.
ReceiptImport importReceipts(const BackOffice& office, log::RunLog& log,
                             const ReceiptPlatform& platform, StageOutput& out, const Turn& turn,
                             const std::string& registerPath);

}  // namespace qor3
