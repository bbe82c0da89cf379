// The day flag step as the receipt import runs it, over a fake file system: what it tests,
// refuses and deletes, and that the deletion follows the committed registration.

#include "stages/receipts/day_flag.h"

#include <gtest/gtest.h>

#include "platform/platform_error.h"
#include "stages/receipts/receipt_store.h"

namespace qor3::testing {
namespace {

class DayFlagStep : public ReceiptStore {
  protected:
    DayFlagStep() {
        fake.g = ctx().g;
        fake.run = ctx().run;
    }
    void runOverFakeFiles() { importReceipts(fake, 1); }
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

}  // namespace
}  // namespace qor3::testing
