/*
 * Checks the mapping from PostgreSQL's SQLSTATE codes to the ErrorKind that callers decide on, as
 * a plain function with no server. One table pairs each code with the kind expected for it.
 */
#include "db/postgres/sqlstate.h"

#include <gtest/gtest.h>

namespace qor3::db::pg {
namespace {

TEST(KindOfSqlState, MapsTheServersCodesToTheKindsCallersDecideOn) {
    struct Case {
        const char* code;
        ErrorKind kind;
    };
    // The first two characters do not settle the kind: 40001 is Busy but 40002 is Engine, and
    // 53100 is Full but 53200 is Engine. A rule by class alone would tell callers to treat those
    // wrongly. An empty code also gives Engine.
    const Case cases[] = {
        {"55P03", ErrorKind::Locked},      // lock_not_available (lock_timeout)
        {"40P01", ErrorKind::Busy},        // deadlock_detected
        {"40001", ErrorKind::Busy},        // serialization_failure
        {"08006", ErrorKind::Io},          // connection_failure
        {"08000", ErrorKind::Io},          // connection_exception
        {"57P01", ErrorKind::Io},          // admin_shutdown (pg_terminate_backend)
        {"57P02", ErrorKind::Io},          // crash_shutdown
        {"57P03", ErrorKind::Io},          // cannot_connect_now
        {"53100", ErrorKind::Full},        // disk_full
        {"53200", ErrorKind::Engine},      // out_of_memory: not a full disk
        {"23505", ErrorKind::Constraint},  // unique_violation
        {"23502", ErrorKind::Constraint},  // not_null_violation
        {"25006", ErrorKind::ReadOnly},    // read_only_sql_transaction
        {"25P02", ErrorKind::Engine},      // in_failed_sql_transaction
        {"42601", ErrorKind::Engine},      // syntax_error
        {"22P02", ErrorKind::Engine},      // invalid_text_representation
        {"40002", ErrorKind::Engine},      // transaction_integrity_constraint_violation
        {"", ErrorKind::Engine},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(kindOfSqlState(c.code), c.kind);
    }
}

}  // namespace
}  // namespace qor3::db::pg
