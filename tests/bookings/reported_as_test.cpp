// A failure reported as the record walk it stands for keeps its kind: a refused value stays
// the record's refusal, a locked file stays locked.

#include "bookings/reported_as.h"

#include <gtest/gtest.h>

#include <string>

#include "stages/refusal.h"

namespace qor3::testing {
namespace {

TEST(ReportedAs, KeepsTheKindFieldAndMessageUnderTheWalksName) {
    const db::ErrorKind kinds[] = {db::ErrorKind::RefusedValue, db::ErrorKind::Locked,
                                   db::ErrorKind::NotFound, db::ErrorKind::Engine};
    for (db::ErrorKind kind : kinds) {
        SCOPED_TRACE(static_cast<int>(kind));
        try {
            reportedAs("cannot open record source", "C:\\kelvo\\vendite.mdb", "vente", [&] {
                throw db::DbError(kind, "cannot assign field", "C:\\kelvo\\dati.mdb", "lookup",
                                  "qta", "the detail");
            });
            ADD_FAILURE() << "nothing was thrown";
        } catch (const db::DbError& e) {
            EXPECT_EQ(e.kind(), kind);
            EXPECT_EQ(isRefusedValue(e), kind == db::ErrorKind::RefusedValue);
            EXPECT_EQ(e.locked(), kind == db::ErrorKind::Locked);
            EXPECT_EQ(std::string(e.what()),
                      "cannot open record source: C:\\kelvo\\vendite.mdb: vente: qta: the detail");
        }
    }
}

}  // namespace
}  // namespace qor3::testing
