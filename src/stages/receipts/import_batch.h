#pragma once
// Groups the receipt lines of an import into larger transactions: a commit with full sync
// costs milliseconds, so lines are committed in batches, and each line stands or falls
// alone: a line whose work can fail after its first write runs in a savepoint of its own;
// any other line checks every value that can be refused before it writes, so that when it
// fails it has written nothing.
//
// The back-office connection (main, sales and loyalty databases) holds a line's sale line
// and all its bookings; the register's database holds the marks of the lines. A batch is
// committed once, whatever happens: a failed commit is never tried again, and its writes
// count as not written. After a failed commit a read of the back office decides which lines
// of the batch are there (after a commit that went through, all are), and only those are
// marked imported at the register, in short transactions of their own, so that the
// register's software is kept from writing its database only for moments.
// (A failure between the commit and the marks leaves lines written but unmarked; the
// duplicate check of the next run marks them.)

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "db/session.h"
#include "stages/receipts/receipt_line.h"

namespace qor3 {

class ImportBatch {
  public:
    // Whether the back office holds the sale line of a receipt line (read after the commit).
    using Stored = std::function<bool(const ReceiptLine&, const ReceiptKey&)>;

    ImportBatch(db::Session& s, std::string backOffice, std::string registerDb, Stored stored);
    ~ImportBatch();  // rolls back whatever is not committed
    ImportBatch(const ImportBatch&) = delete;
    ImportBatch& operator=(const ImportBatch&) = delete;

    // Runs `work` on the back office as one unit: when it throws, none of its writes stay
    // and the exception goes on to the caller. A `guarded` unit runs in a savepoint of its
    // own. An unguarded one must fail, if it fails, before its first write; when it fails
    // after writing (a failed write of the database), its writes cannot be taken out of the
    // batch alone: the whole batch is discarded (its lines stay waiting), and the unit fails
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

    // The receipt line with key `rowKey` in the register's movimenti is to be marked
    // imported ("S") once the back office holds its sale line: written by this batch
    // (`written`), or found written before.
    void markImported(std::int64_t rowKey, const ReceiptLine& line, const ReceiptKey& key,
                      bool written);

    // Commits the back office (once), then marks at the register the lines it holds (after
    // a failed commit, those that a read of the back office finds). Returns how many of the
    // lines written by this batch are marked. Fails when the commit failed (after marking what the
    // read found nonetheless), when an earlier unit could not be rolled back or failed unguarded
    // after writing (then nothing of the batch is kept), and when a mark cannot be written.
    long commit();

  private:
    struct Pending {
        std::int64_t rowKey;
        ReceiptLine line;
        ReceiptKey key;
        bool written;
    };

    std::int64_t beginUnit(bool guarded);
    void endUnit();
    void failUnit(bool guarded, std::int64_t changesBefore);
    void rollbackAll() noexcept;
    void writeMarks(const std::vector<const Pending*>& found);

    db::Session& s_;
    std::string backOffice_, register_;
    Stored stored_;
    std::vector<Pending> pending_;
    bool backOpen_ = false;
    bool broken_ = false;     // a unit's savepoint could not be rolled back
    bool discarded_ = false;  // an unguarded unit failed after writing
};

}  // namespace qor3
