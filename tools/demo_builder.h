#pragma once
// The demo store: every database of a store with a catalogue, customers, registers and the
// register data waiting to be taken over (barcodes, invoices, receipt lines), written under
// a root folder in the layout the program maps Windows paths to:
//   C:\vask\kelvo.mdb, C:\kelvo\dati.mdb, C:\kelvo\vendite.mdb, C:\kelvo\fidel.mdb,
//   C:\kelvo\bkp\, \\127.0.0.N\cassa\archivi\cassa.mdb, \\127.0.0.N\cash\cisonodati.txt.
// The same options and day give the same store: all randomness comes from the seed.

#include <filesystem>
#include <string>

#include "platform/interfaces.h"

namespace qor3::demo {

struct DemoOptions {
    std::filesystem::path root;
    int registers = 3;   // 1..10
    int articles = 200;  // 1..999999
    int lines = 40;      // receipt lines per register
    int barcodes = 5;    // waiting barcodes per register, half new, half known
    unsigned seed = 1;
    int days = 2;                   // days of receipt lines, the last one today
    int loyaltyPercent = 5;         // receipt lines of type 23/24 with a card
    int priceEmbeddedPercent = 10;  // receipt lines with a price-embedded code
    int nulPercent = 2;             // receipt lines sold without a code
    int invoices = 1;               // invoices per register
    int flagRegister = 1;           // register whose day flag file is written; 0 for none
};

struct DemoSummary {
    long articles = 0;
    long barcodes = 0;
    long customers = 0;
    long receiptLines = 0;
    long waitingBarcodes = 0;
    long invoices = 0;
    std::string flagFile;  // Windows path, "" when none was written
};

// Checks the options; throws std::invalid_argument naming the one that is out of range.
void validate(const DemoOptions& options);

// Writes the store. `today` is the last day of the receipt lines and the day of the
// invoices. Fails when one of the databases exists already (nothing is overwritten).
DemoSummary buildDemoStore(const DemoOptions& options, const platform::LocalTime& today);

}  // namespace qor3::demo
