// A session opened on a named SQLite VFS opens its files through that VFS, and only it: the
// process's default stays the default.

#include <sqlite3.h>

#include "db_test_support.h"
#include "fixtures/fault_vfs.h"

namespace qor3::db::testing {
namespace {

using Op = qor3::testing::FaultVfs::Op;
using values::Value;

constexpr const char* kMain = "C:\\kelvo\\dati.mdb";

class NamedVfsTest : public DbTest {
  protected:
    NamedVfsTest() { createDb(kMain, "CREATE TABLE casse (numero INTEGER);"); }
    qor3::testing::FaultVfs vfs;  // before the session on it, gone after
};

TEST_F(NamedVfsTest, OnlyTheSessionOnTheVfsGoesThroughIt) {
    Session onVfs(paths_, sqliteEngine(vfs.name()));
    vfs.arm({Op::Write, 0, SQLITE_OK, false, "/C/kelvo/"});
    session_.execute(kMain, "insert into casse values (?)", {Value(1)});
    EXPECT_EQ(vfs.count(Op::Open), 0);
    EXPECT_EQ(vfs.count(Op::Write), 0);
    onVfs.execute(kMain, "insert into casse values (?)", {Value(2)});
    EXPECT_GT(vfs.count(Op::Open), 0);
    EXPECT_GT(vfs.count(Op::Write), 0);

    // Its faults are that session's alone.
    vfs.arm({Op::Write, 1, SQLITE_FULL, true, "/C/kelvo/"});
    const DbError e =
        dbErrorOf([&] { onVfs.execute(kMain, "insert into casse values (?)", {Value(3)}); });
    EXPECT_EQ(e.kind(), ErrorKind::Full);
    EXPECT_NO_THROW(session_.execute(kMain, "insert into casse values (?)", {Value(4)}));
    vfs.disarm();
    EXPECT_EQ(session_.queryValue(kMain, "select group_concat(numero) from casse"), Value("1,2,4"));
    onVfs.closeAll();
}

TEST_F(NamedVfsTest, AVfsThatIsNotRegisteredFailsTheOpening) {
    Session nowhere(paths_, sqliteEngine("qor3-no-such-vfs"));
    const DbError e = dbErrorOf([&] { nowhere.queryValue(kMain, "select 1"); });
    EXPECT_EQ(e.operation(), "cannot read value");
    EXPECT_NE(std::string(e.what()).find("no such vfs"), std::string::npos) << e.what();
}

}  // namespace
}  // namespace qor3::db::testing
