#pragma once
// The batches of the receipt import (see WriteBatch): a receipt line's sale line and all its
// bookings are one unit of the back office, and the line is marked imported ("S") at the
// register once the back office holds its sale line.

#include <cstdint>
#include <functional>
#include <string>

#include "db/session.h"
#include "stages/receipts/receipt_line.h"
#include "stages/write_batch.h"

namespace qor3 {

class ImportBatch : public WriteBatch {
  public:
    // Whether the back office holds the sale line of a receipt line (read after the commit).
    using Stored = std::function<bool(const ReceiptLine&, const ReceiptKey&)>;

    ImportBatch(db::Session& s, std::string backOffice, std::string registerDb, Stored stored);

    // The receipt line with key `rowKey` in the register's movimenti is to be marked
    // imported ("S") once the back office holds its sale line: written by this batch
    // (`written`), or found written before. `line` is kept by reference: it must stay alive
    // and unchanged until commit() has returned.
    void markImported(std::int64_t rowKey, const ReceiptLine& line, const ReceiptKey& key,
                      bool written);

  private:
    Stored stored_;
};

}  // namespace qor3
