#pragma once
// Groups the receipt lines of an import into larger transactions: a commit with full sync
// costs milliseconds, so lines are committed in batches, each line in a savepoint of its
// own so that it stands or falls alone.
//
// The back-office connection (main, sales and loyalty databases) holds a line's sale line
// and all its bookings; the register's database holds the marks of the lines. The marks of
// a batch are committed only after the back-office commit that holds their lines, so a
// receipt line is never marked imported without its sale line. (A failure between the two
// commits leaves lines written but unmarked; the duplicate check of the next run marks them.)

#include <cstddef>
#include <string>
#include <utility>

#include "db/recordset.h"
#include "db/session.h"

namespace qor3 {

class ImportBatch {
  public:
    ImportBatch(db::Session& s, std::string backOffice, std::string registerDb,
                std::size_t unitsPerBatch);
    ~ImportBatch();  // rolls back whatever is not committed
    ImportBatch(const ImportBatch&) = delete;
    ImportBatch& operator=(const ImportBatch&) = delete;

    // Runs `work` on the back office as one unit: when it throws, none of its writes stay
    // and the exception goes on to the caller.
    template <class Work>
    void unit(Work&& work) {
        beginUnit();
        try {
            std::forward<Work>(work)();
        } catch (...) {
            rollbackUnit();
            throw;
        }
        endUnit();
    }

    // Marks the current receipt line of `scontrini` imported ("S"), to be committed with
    // the batch.
    void markImported(db::Recordset& scontrini);

    bool full() const { return units_ >= unitsPerBatch_; }

    // Commits the back office, then the register's marks. Fails when a commit fails, and
    // when an earlier unit could not be rolled back (then nothing of the batch is kept).
    void commit();

  private:
    void beginUnit();
    void endUnit();
    void rollbackUnit();
    void rollbackAll() noexcept;

    db::Session& s_;
    std::string backOffice_, register_;
    std::size_t unitsPerBatch_;
    std::size_t units_ = 0;
    bool backOpen_ = false, registerOpen_ = false;
    bool broken_ = false;  // a unit's savepoint could not be rolled back
};

}  // namespace qor3
