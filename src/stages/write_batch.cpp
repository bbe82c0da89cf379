#include "stages/write_batch.h"

#include <exception>

#include "db/db_error.h"
#include "stages/refusal.h"

namespace qor3 {

namespace {

// Marks written in one transaction of the register's database: updates by row key and one
// synced commit, so that the register's software waits only for moments (bench/
// register_writer: its longest wait during an import).
constexpr std::size_t kMarksPerTransaction = 1000;

}  // namespace

WriteBatch::WriteBatch(db::Session& s, std::string backOffice, std::string registerDb,
                       std::string markSql, std::string record)
    : s_(s),
      backOffice_(std::move(backOffice)),
      register_(std::move(registerDb)),
      markSql_(std::move(markSql)),
      record_(std::move(record)) {}

WriteBatch::~WriteBatch() { rollbackAll(); }

std::int64_t WriteBatch::beginUnit(bool guarded) {
    if (!backOpen_) {
        s_.begin(backOffice_);
        backOpen_ = true;
    }
    std::int64_t changes = 0;
    // An engine may answer writes later than it takes them (a server's pipeline): a write
    // of an earlier unguarded unit then fails here. It belongs to that unit, which had
    // written, not to this one.
    try {
        changes = s_.totalChanges(backOffice_);
    } catch (...) {
        discardAfterWrite();
    }
    if (guarded) {
        s_.begin(backOffice_);  // nested: a savepoint
        return 0;
    }
    return changes;
}

void WriteBatch::endUnit() {
    s_.commit(backOffice_);  // releases the savepoint into the batch
}

void WriteBatch::failUnit(bool guarded, std::int64_t changesBefore) {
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
    discardAfterWrite();
}

void WriteBatch::discardAfterWrite() {
    discarded_ = true;
    // The database's own failure stops the run as it is; any other (a refusal, which the
    // caller would take for the record's alone) becomes the batch's.
    try {
        throw;
    } catch (const db::DbError& e) {
        if (!isRefusedValue(e)) throw;
    } catch (...) {
    }
    failBatch("write", "failed after its first write");
}

void WriteBatch::mark(db::Params markParams, Stored stored, bool written) {
    pending_.push_back(Pending{std::move(markParams), std::move(stored), written});
}

long WriteBatch::commit() {
    if (broken_ || discarded_) {
        const bool broken = broken_;
        rollbackAll();
        pending_.clear();
        failBatch("commit", broken ? "could not be rolled back" : "failed after its first write");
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
    // A commit that went through holds every record of the batch: those it wrote, and those
    // found written inside it. Only after a failed commit is the back office read to decide.
    for (const Pending& p : pending_) {
        if (failed && !p.stored()) continue;
        found.push_back(&p);
        if (p.written) ++written;
    }
    writeMarks(found);
    pending_.clear();
    if (failed) std::rethrow_exception(failed);
    return written;
}

void WriteBatch::writeMarks(const std::vector<const Pending*>& found) {
    for (std::size_t from = 0; from < found.size(); from += kMarksPerTransaction) {
        db::Transaction tx(s_, register_);
        for (std::size_t k = from; k < found.size() && k < from + kMarksPerTransaction; ++k)
            s_.execute(register_, markSql_, found[k]->markParams);
        tx.commit();
    }
}

void WriteBatch::failBatch(const char* op, const std::string& why) const {
    throw db::DbError(op, backOffice_, "", "",
                      "a " + record_ + " " + why + "; the batch is discarded");
}

void WriteBatch::rollbackAll() noexcept {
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
