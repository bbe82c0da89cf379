#include "stages/receipts/import_batch.h"

#include <utility>

#include "values/value.h"

namespace qor3 {

namespace {

// The key fields guard the row key: a line is marked only while it is still the line read.
const char* const kMarkLine =
    "UPDATE movimenti SET aggiornogiacenza = 'S' WHERE {rowkey} = ? AND bdator {same} ? AND "
    "bnumer {same} ? AND bora {same} ? AND bns {same} ?";

}  // namespace

ImportBatch::ImportBatch(db::Session& s, std::string backOffice, std::string registerDb,
                         Stored stored)
    : WriteBatch(s, std::move(backOffice), std::move(registerDb), kMarkLine, "receipt line"),
      stored_(std::move(stored)) {}

void ImportBatch::markImported(std::int64_t rowKey, const ReceiptLine& line, const ReceiptKey& key,
                               bool written) {
    mark(
        {values::Value(rowKey), line.bdator, line.bnumer, line.bora, line.bns},
        [this, &line, key] { return stored_(line, key); }, written);
}

}  // namespace qor3
