#pragma once
// Groups the work of many register records into larger back-office transactions: a commit
// with full sync costs milliseconds, so records are committed in batches, and each record
// stands or falls alone: a record whose work can fail after its first write runs in a
// savepoint of its own; any other record checks every value that can be refused before it
// writes, so that when it fails it has written nothing.
//
// The back-office connection (main, sales and loyalty databases) holds the records' work;
// the register's database holds their marks. A batch is committed once, whatever happens: a
// failed commit is never tried again, and its writes count as not written. After a failed
// commit a read of the back office decides which records of the batch are there (after a
// commit that went through, all are), and only those are marked at the register, by row
// key in short transactions of their own, so that the register's software is kept from
// writing its database only for moments. (A failure between the commit and the marks leaves
// records written but unmarked; the stage's check of the next run marks them.)

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "db/session.h"

namespace qor3 {

class WriteBatch {
  public:
    // Whether the back office holds what a record's work writes (read after a failed commit).
    using Stored = std::function<bool()>;

    // `markSql` marks one record at the register; each mark binds its own parameters to it.
    // `record` names a record in the batch's failures ("receipt line", "barcode").
    WriteBatch(db::Session& s, std::string backOffice, std::string registerDb, std::string markSql,
               std::string record);
    ~WriteBatch();  // rolls back whatever is not committed
    WriteBatch(const WriteBatch&) = delete;
    WriteBatch& operator=(const WriteBatch&) = delete;

    // Runs `work` on the back office as one unit: when it throws, none of its writes stay
    // and the exception goes on to the caller. A `guarded` unit runs in a savepoint of its
    // own. An unguarded one must fail, if it fails, before its first write; when it fails
    // after writing (a failed write of the database), its writes cannot be taken out of the
    // batch alone: the whole batch is discarded (its records stay waiting), and the unit fails
    // with the database's error, or with a DbError naming the discarded batch.
    template <class Work>
    void unit(bool guarded, Work&& work) {
        const std::int64_t before = beginUnit(guarded);
        try {
            std::forward<Work>(work)();
        } catch (...) {
            failUnit(guarded, before);
            throw;
        }
        if (guarded) endUnit();
    }

    // A record to mark at the register (`markParams` bound to the mark statement) once the
    // back office holds its work: written by this batch (`written`), or found there before.
    void mark(db::Params markParams, Stored stored, bool written);

    // Commits the back office (once), then marks at the register the records it holds (after
    // a failed commit, those that a read of the back office finds). Returns how many of the
    // records written by this batch are marked. Fails when the commit failed (after marking
    // what the read found nonetheless), when an earlier unit could not be rolled back or failed
    // unguarded after writing (then nothing of the batch is kept), and when a mark cannot be
    // written.
    long commit();

    // Whether nothing of the batch can be kept any more (a unit could not be rolled back, or
    // failed unguarded after writing): commit() would only fail.
    bool discarded() const { return broken_ || discarded_; }

  private:
    struct Pending {
        db::Params markParams;
        Stored stored;
        bool written;
    };

    std::int64_t beginUnit(bool guarded);
    void endUnit();
    void failUnit(bool guarded, std::int64_t changesBefore);
    // Inside a handler of a unit's failed write: nothing of the batch can be kept.
    [[noreturn]] void discardAfterWrite();
    void rollbackAll() noexcept;
    [[noreturn]] void failBatch(const char* op, const std::string& why) const;
    void writeMarks(const std::vector<const Pending*>& found);

    db::Session& s_;
    std::string backOffice_, register_, markSql_, record_;
    std::vector<Pending> pending_;
    bool backOpen_ = false;
    bool broken_ = false;     // a unit's savepoint could not be rolled back
    bool discarded_ = false;  // an unguarded unit failed after writing
};

}  // namespace qor3
