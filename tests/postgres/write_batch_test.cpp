// A batch of records on the server, whose writes are answered late: the failure of an
// earlier unguarded record's write that comes up as the next record begins is that record's
// failure after writing, so the batch is discarded, not taken for the next record's.
#include "stages/write_batch.h"

#include <gtest/gtest.h>

#include "db/db_error.h"
#include "server_session.h"

namespace qor3::testing {
namespace {

using db::Value;

class ServerWriteBatchTest : public ServerSessionFixture {};

TEST_F(ServerWriteBatchTest, AnEarlierRecordsLateFailureDiscardsTheBatch) {
    session_->execute(kMain, "INSERT INTO reparti (rowid, codice) VALUES (?, ?)",
                      {Value(1), Value(10)});
    session_->execute(kMain, "INSERT INTO reparti (rowid, codice) VALUES (?, ?)",
                      {Value(2), Value(20)});
    WriteBatch batch(*session_, kMain, TempStore::registerPath(1),
                     "UPDATE codean SET flagagg = 'T' WHERE {rowkey} = ?", "record");
    // Its number of rows unknown, the update is answered only when the next record begins;
    // the server refuses it (the key is taken).
    batch.unit(false, [&] {
        session_->execute(kMain, "UPDATE reparti SET rowid = ? WHERE rowid = ?",
                          {Value(1), Value(2)});
    });
    const db::DbError e = failureOf([&] { batch.unit(false, [] {}); });
    EXPECT_EQ(e.kind(), db::ErrorKind::Constraint) << e.what();
    EXPECT_TRUE(batch.discarded());
    EXPECT_THROW(batch.commit(), db::DbError);
    EXPECT_EQ(departmentCodes(), (std::vector<std::string>{"10", "20"}));
}

}  // namespace
}  // namespace qor3::testing
