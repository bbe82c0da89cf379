#include "stages/receipts/import_batch.h"

#include <exception>

#include "db/db_error.h"
#include "stages/refusal.h"
#include "values/value.h"

namespace qor3 {

namespace {

// Marks written in one transaction of the register's database: updates by row key and one
// synced commit, so that the register's software waits only for moments (bench/
// register_writer: its longest wait during a 20,000-line import).
constexpr std::size_t kMarksPerTransaction = 1000;

// The key fields guard the row key: a line is marked only while it is still the line read.
const char* const kMarkLine =
    "UPDATE movimenti SET aggiornogiacenza = 'S' WHERE rowid = ? AND bdator IS ? AND "
    "bnumer IS ? AND bora IS ? AND bns IS ?";

}  // namespace

ImportBatch::ImportBatch(db::Session& s, std::string backOffice, std::string registerDb,
                         Stored stored)
    : s_(s),
      backOffice_(std::move(backOffice)),
      register_(std::move(registerDb)),
      stored_(std::move(stored)) {}

ImportBatch::~ImportBatch() { rollbackAll(); }

std::int64_t ImportBatch::beginUnit(bool guarded) {
    if (!backOpen_) {
        s_.begin(backOffice_);
        backOpen_ = true;
    }
    if (guarded) {
        s_.begin(backOffice_);  // nested: a savepoint
        return 0;
    }
    return s_.totalChanges(backOffice_);
}

void ImportBatch::endUnit() {
    s_.commit(backOffice_);  // releases the savepoint into the batch
}

void ImportBatch::failUnit(bool guarded, std::int64_t changesBefore) {
    if (guarded) {
        try {
            s_.rollback(backOffice_);
        } catch (...) {
            broken_ = true;
        }
        return;
    }
    bool wrote = true;  // when it cannot be told, as if it had
    try {
        wrote = s_.totalChanges(backOffice_) != changesBefore;
    } catch (...) {
    }
    if (!wrote) return;
    discarded_ = true;
    // The database's own failure stops the run as it is; any other (a refusal, which the
    // caller would take for the line's alone) becomes the batch's.
    try {
        throw;
    } catch (const db::DbError& e) {
        if (!isRefusedValue(e)) throw;
    } catch (...) {
    }
    throw db::DbError("write", backOffice_, "", "",
                      "a receipt line failed after its first write; the batch is discarded");
}

void ImportBatch::markImported(std::int64_t rowKey, const ReceiptLine& line, const ReceiptKey& key,
                               bool written) {
    pending_.push_back(Pending{rowKey, line, key, written});
}

long ImportBatch::commit() {
    if (broken_ || discarded_) {
        const bool broken = broken_;
        rollbackAll();
        pending_.clear();
        throw db::DbError("commit", backOffice_, "", "",
                          broken ? "a receipt line could not be rolled back; the batch is discarded"
                                 : "a receipt line failed after its first write; the batch is "
                                   "discarded");
    }
    std::exception_ptr failed;
    if (backOpen_) {
        backOpen_ = false;  // committed once, whether or not the commit goes through
        try {
            s_.commit(backOffice_);
        } catch (...) {
            failed = std::current_exception();
        }
    }
    std::vector<const Pending*> found;
    long written = 0;
    // A commit that went through holds every line of the batch: those it wrote, and those
    // found written inside it. Only after a failed commit is the back office read to decide.
    for (const Pending& p : pending_) {
        if (failed && !stored_(p.line, p.key)) continue;
        found.push_back(&p);
        if (p.written) ++written;
    }
    writeMarks(found);
    pending_.clear();
    if (failed) std::rethrow_exception(failed);
    return written;
}

void ImportBatch::writeMarks(const std::vector<const Pending*>& found) {
    for (std::size_t from = 0; from < found.size(); from += kMarksPerTransaction) {
        db::Transaction tx(s_, register_);
        for (std::size_t k = from; k < found.size() && k < from + kMarksPerTransaction; ++k) {
            const Pending& p = *found[k];
            s_.execute(
                register_, kMarkLine,
                {values::Value(p.rowKey), p.line.bdator, p.line.bnumer, p.line.bora, p.line.bns});
        }
        tx.commit();
    }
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
    broken_ = false;
    discarded_ = false;
}

}  // namespace qor3
