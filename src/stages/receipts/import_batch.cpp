#include "stages/receipts/import_batch.h"

#include "db/db_error.h"
#include "values/value.h"

namespace qor3 {

ImportBatch::ImportBatch(db::Session& s, std::string backOffice, std::string registerDb,
                         std::size_t unitsPerBatch)
    : s_(s),
      backOffice_(std::move(backOffice)),
      register_(std::move(registerDb)),
      unitsPerBatch_(unitsPerBatch) {}

ImportBatch::~ImportBatch() { rollbackAll(); }

void ImportBatch::beginUnit() {
    if (!backOpen_) {
        s_.begin(backOffice_);
        backOpen_ = true;
    }
    s_.begin(backOffice_);  // nested: a savepoint
}

void ImportBatch::endUnit() {
    s_.commit(backOffice_);  // releases the savepoint into the batch
    ++units_;
}

void ImportBatch::rollbackUnit() {
    try {
        s_.rollback(backOffice_);
    } catch (...) {
        broken_ = true;
    }
}

void ImportBatch::markImported(db::Recordset& scontrini) {
    if (!registerOpen_) {
        s_.begin(register_);
        registerOpen_ = true;
    }
    scontrini.edit();
    scontrini.set("aggiornogiacenza", values::Value("S"));
    scontrini.update();
}

void ImportBatch::commit() {
    if (broken_) {
        rollbackAll();
        throw db::DbError("commit", backOffice_, "", "",
                          "a receipt line could not be rolled back; the batch is discarded");
    }
    if (backOpen_) {
        s_.commit(backOffice_);
        backOpen_ = false;
    }
    if (registerOpen_) {
        s_.commit(register_);
        registerOpen_ = false;
    }
    units_ = 0;
}

void ImportBatch::rollbackAll() noexcept {
    if (backOpen_) {
        // The batch, and the savepoint of a unit that could not be rolled back.
        for (int level = broken_ ? 2 : 1; level > 0; --level) {
            try {
                if (s_.inTransaction(backOffice_)) s_.rollback(backOffice_);
            } catch (...) {
            }
        }
        backOpen_ = false;
    }
    if (registerOpen_) {
        try {
            s_.rollback(register_);
        } catch (...) {
        }
        registerOpen_ = false;
    }
    units_ = 0;
    broken_ = false;
}

}  // namespace qor3
