// The day flag step as the register chain runs it after the receipt import, over a fake file
// system: what it tests, refuses and deletes, and that the deletion follows the committed
// registration.

#include "stages/sales/day_flag.h"

#include <gtest/gtest.h>

#include "app/register_chain.h"
#include "platform/platform_error.h"
#include "stages/receipts/receipt_store.h"

namespace qor3::testing {
namespace {

class DayFlagStep : public ReceiptStore {
  protected:
    DayFlagStep() {
        fake.settings = ctx().settings;
        fake.run = ctx().run;
    }
    void runOverFakeFiles() { runReceiptSteps(fake, 1); }
    std::string regis() {
        const auto h = headers();
        return h.size() == 1 && !h[0].at("regis").isNull() ? h[0].at("regis").text() : "";
    }

    const std::string flag = TempStore::flagFilePath(1);
    FakeFileSystem files;
    Context fake{Platform{t.store.paths(), files, t.icmp, t.box, t.pump, t.launcher, t.clock},
                 *t.log, *t.session};
};

TEST_F(DayFlagStep, FlagThereRegistersTodaysSaleAndIsDeleted) {
    addLine({{"totrig", 12.20}});
    files.add("\\\\127.0.0.1\\CASH\\CisonoDati.TXT");  // found without regard to case
    runOverFakeFiles();
    EXPECT_EQ(regis(), "R");
    EXPECT_EQ(files.deleted, std::vector<std::string>{flag});
    EXPECT_FALSE(store().fileExists(flag));  // the real tree was not looked at
}

TEST_F(DayFlagStep, NoFlagRegistersNothingAndDeletesNothing) {
    addLine();
    store().writeFile(flag, "");  // on the host, but not in what the step is shown
    runOverFakeFiles();
    EXPECT_EQ(regis(), "");
    EXPECT_TRUE(files.deleted.empty());
    EXPECT_TRUE(store().fileExists(flag));
}

TEST_F(DayFlagStep, FlagBehindALinkOutOfTheRootFailsBeforeAnythingIsRegistered) {
    addLine();
    files.add(flag);
    files.linkedOutOfRoot.insert(values::lowerAscii(flag));
    EXPECT_THROW(runOverFakeFiles(), platform::PlatformError);
    EXPECT_EQ(regis(), "");
    EXPECT_TRUE(files.deleted.empty());
}

// The registration is committed before the flag goes: a flag that cannot be deleted fails
// the step with the day's sale registered and the flag still there.
TEST_F(DayFlagStep, FlagThatCannotBeDeletedLeavesTheRegistrationCommitted) {
    addLine({{"totrig", 12.20}});
    files.add(flag);
    files.undeletable.insert(values::lowerAscii(flag));
    EXPECT_THROW(runOverFakeFiles(), platform::PlatformError);
    EXPECT_EQ(regis(), "R");
    EXPECT_TRUE(files.fileExists(flag));
}

// A stop asked of the run (a signal) ends the import after a committed batch: every line
// marked so far has its sale line, the rest waits, and the day is not registered, so its
// flag stays for the run that imports the rest.
TEST_F(DayFlagStep, AStopEndsTheImportAfterACommittedBatchAndKeepsTheFlag) {
    addLine({{"totrig", 1.0}});
    // 1,500 lines of receipts 1..1500, one line each: more than one batch.
    store().exec(
        TempStore::registerPath(1),
        "with recursive n(k) as (select 2 union all select k + 1 from n where k < 1500) "
        "insert into movimenti select movimenti.* from movimenti, n where bnumer = 1 and bns = 1",
        {});
    store().exec(TempStore::registerPath(1),
                 "update movimenti set bnumer = rowid where bnumer = 1 and rowid > 1", {});
    files.add(flag);
    t.pump.stop = true;
    runOverFakeFiles();
    const auto lines = waiting();
    std::size_t marked = 0;
    for (const auto& l : lines) marked += text(l.at("aggiornogiacenza")) == "S" ? 1 : 0;
    EXPECT_EQ(lines.size(), 1500u);
    EXPECT_GT(marked, 0u);
    EXPECT_LT(marked, lines.size());
    EXPECT_EQ(sales().size(), marked);
    EXPECT_NE(log().find("interrotto su richiesta di arresto"), std::string::npos) << log();
    EXPECT_NE(regis(), "R");
    EXPECT_TRUE(files.deleted.empty());

    // The next run, without a stop, imports the rest and registers the day.
    t.pump.stop = false;
    runOverFakeFiles();
    EXPECT_EQ(sales().size(), 1500u);
    EXPECT_EQ(regis(), "R");
    EXPECT_EQ(files.deleted, std::vector<std::string>{flag});
}

}  // namespace
}  // namespace qor3::testing
