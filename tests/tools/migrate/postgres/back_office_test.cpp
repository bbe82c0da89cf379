// The back office to move is found as qor3 finds it: through the company record, with names
// matched without regard to case; a missing file or record is named. And the connection
// string is checked before anything is read: one with a password is refused without being
// shown.

#include <gtest/gtest.h>

#include "fixtures/store.h"
#include "postgres/back_office_source.h"
#include "postgres/pg_link.h"
#include "program.h"

namespace qor3::migrate::pg {
namespace {

namespace fs = std::filesystem;

TEST(FindBackOffice, FollowsTheCompanyRecordToTheThreeFiles) {
    // The company record in C:\vask\kelvo.mdb gives only the path of the main file; the expected
    // places of the other two follow from it.
    struct Case {
        const char* name;
        std::string database;  // `società`.`database`
        std::string folder;    // where the test writes the files
    } cases[] = {
        {"the standard place", "C:\\kelvo\\dati.mdb", "C:\\kelvo\\"},
        {"another folder, in capitals", "C:\\ALTRO\\DATI.MDB", "C:\\altro\\"},
        {"a bare file name: the default folder", "dati.mdb", "C:\\kelvo\\"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        qor3::testing::TempStore store;
        store.createDatabase("C:\\vask\\kelvo.mdb", "kelvo");
        store.insert("C:\\vask\\kelvo.mdb", "società",
                     {{"codute", 1}, {"database", values::Value(c.database)}});
        const std::string main = c.database == "dati.mdb" ? "C:\\dati.mdb" : c.folder + "dati.mdb";
        store.createDatabase(main, "dati");
        store.createDatabase(c.folder + "vendite.mdb", "vendite");
        store.createDatabase(c.folder + "fidel.mdb", "fidel");

        const auto files = findBackOffice(store.root());
        // The order main, vendite, fidel is part of what is checked, and the count must hold
        // before the entries are indexed.
        ASSERT_EQ(files.size(), 3u);
        EXPECT_EQ(files[0].schema, "main");
        // Compares the files themselves and not the spelling of their paths, which may differ in
        // case or form.
        EXPECT_TRUE(fs::equivalent(files[0].hostPath, store.paths().resolve(main)));
        EXPECT_EQ(files[1].schema, "vendite");
        EXPECT_TRUE(
            fs::equivalent(files[1].hostPath, store.paths().resolve(c.folder + "vendite.mdb")));
        EXPECT_EQ(files[2].schema, "fidel");
        EXPECT_TRUE(
            fs::equivalent(files[2].hostPath, store.paths().resolve(c.folder + "fidel.mdb")));
    }
}

TEST(FindBackOffice, NamesWhatIsMissing) {
    // Each case leaves out one thing only, so the message can be tied to it.
    struct Case {
        const char* name;
        bool companyRecord;
        bool loyaltyFile;
        const char* named;
    } cases[] = {
        {"no company record", false, true, "no `società` record with codute 1"},
        {"no loyalty file", true, false, "fidel.mdb is not there"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        qor3::testing::TempStore store;
        store.createDatabase("C:\\vask\\kelvo.mdb", "kelvo");
        if (c.companyRecord)
            store.insert("C:\\vask\\kelvo.mdb", "società",
                         {{"codute", 1}, {"database", "C:\\kelvo\\dati.mdb"}});
        store.createDatabase("C:\\kelvo\\dati.mdb", "dati");
        store.createDatabase("C:\\kelvo\\vendite.mdb", "vendite");
        if (c.loyaltyFile) store.createDatabase("C:\\kelvo\\fidel.mdb", "fidel");
        // Only MoveError is accepted: returning normally is recorded as a failure, and an
        // exception of another type escapes and fails the test.
        try {
            findBackOffice(store.root());
            ADD_FAILURE() << "found";
        } catch (const MoveError& e) {
            EXPECT_NE(std::string(e.what()).find(c.named), std::string::npos) << e.what();
        }
    }
}

TEST(ToPostgres, RefusesAConnectionStringWithAPasswordAndNeverShowsIt) {
    qor3::testing::TempStore store;
    store.buildStandard(1);
    const fs::path scratch = store.root();
    // The password comes as a keyword, inside a URL, and as a stray word without an equals sign.
    // The last cannot be parsed, and libpq's own error for it quotes the word, so passing that
    // message on would show it.
    for (const std::string conninfo :
         {"host=/nowhere dbname=qor3 password=s3cretWord", "postgresql://qor3:s3cretWord@/qor3",
          "dbname=qor3 s3cretWord"}) {
        SCOPED_TRACE(conninfo);
        // The real program is run, so that everything it prints is covered. No server is needed,
        // since the refusal has to come before any connection.
        const auto ran =
            testing::runProgram({testing::builtProgram("qor3-migrate").string(), "--to-postgres",
                                 conninfo, "--root", store.root().string()},
                                scratch);
        EXPECT_EQ(ran.status, 1);
        // Both output streams are searched, because the word must not appear in either.
        EXPECT_EQ((ran.out + ran.err).find("s3cretWord"), std::string::npos) << ran.err;
        EXPECT_NE(ran.err.find("nothing was written"), std::string::npos) << ran.err;
    }
}

}  // namespace
}  // namespace qor3::migrate::pg
