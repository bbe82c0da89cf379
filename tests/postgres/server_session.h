#pragma once
// A session whose back office (the standard paths) is the test's own database on the tests'
// server, for the tests of what the engine does with the stages' statements.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "db/db_error.h"
#include "db/postgres/engine.h"
#include "db/session.h"
#include "fixtures/pg_test_db.h"
#include "fixtures/store.h"

namespace qor3::testing {

class ServerSessionFixture : public PgTest {
  protected:
    static constexpr const char* kMain = "C:\\kelvo\\dati.mdb";
    static constexpr const char* kSales = "C:\\kelvo\\vendite.mdb";
    static constexpr const char* kLoyalty = "C:\\kelvo\\fidel.mdb";

    void SetUp() override {
        PgTest::SetUp();
        if (IsSkipped()) return;
        session_ = std::make_unique<db::Session>(store_.paths());
        session_->setBackOffice(kMain, kSales, kLoyalty);
        session_->setBackOfficeServer(db::postgresEngine(conninfo()));
    }
    void TearDown() override {
        session_.reset();
        PgTest::TearDown();
    }

    // The department codes the server holds, in order ("NULL" for a Null).
    std::vector<std::string> departmentCodes() {
        std::vector<std::string> out;
        for (const auto& row :
             PgClient(conninfo()).query("SELECT codice FROM main.reparti ORDER BY codice"))
            out.push_back(row.at(0).value_or("NULL"));
        return out;
    }
    // Ends every other connection to the test's database (the session's among them).
    void killConnections() {
        PgClient(conninfo())
            .exec(
                "SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE datname = "
                "current_database() AND pid <> pg_backend_pid()");
    }
    // The DbError that `f` raises; a test failure when it raises none.
    static db::DbError failureOf(const std::function<void()>& f) {
        try {
            f();
        } catch (const db::DbError& e) {
            return e;
        }
        ADD_FAILURE() << "no failure";
        return db::DbError("", "", "", "", "");
    }

    TempStore store_;
    std::unique_ptr<db::Session> session_;
};

}  // namespace qor3::testing
