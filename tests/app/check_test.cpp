// qor3 --check on small stores: a sound store passes, each kind of damage is named on the
// line of the database or register it concerns, and no file is written.

#include "app/check.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>

#include "fixtures/test_context.h"

namespace qor3::app {
namespace {

namespace fs = std::filesystem;
using testing::FakeIcmp;
using testing::TempStore;
using testing::TestContext;

std::string bytesOf(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Every file of the store with its content, the log folder left out.
std::map<std::string, std::string> filesOf(const fs::path& root) {
    std::map<std::string, std::string> files;
    for (const auto& e : fs::recursive_directory_iterator(root))
        if (e.is_regular_file() && e.path().parent_path().filename() != "bkp")
            files[e.path().string()] = bytesOf(e.path());
    return files;
}

const CheckLine* lineOf(const std::vector<CheckLine>& lines, const std::string& subject) {
    for (const CheckLine& l : lines)
        if (l.subject == subject) return &l;
    return nullptr;
}

struct CheckStore : TestContext {
    CheckStore() : TestContext(2) {}
    std::vector<CheckLine> run() { return checkStore(*ctx); }
};

TEST(Check, SoundStoreIsAllWellAndNothingIsWritten) {
    CheckStore t;
    const auto before = filesOf(t.store.root());
    std::ostringstream out;
    EXPECT_EQ(runCheck(*t.ctx, out), 0) << out.str();
    EXPECT_NE(out.str().find("all is well"), std::string::npos) << out.str();
    for (const char* subject : {"company", "main", "sales", "loyalty", "register 1", "register 2"})
        EXPECT_NE(out.str().find(subject), std::string::npos) << subject;
    EXPECT_EQ(filesOf(t.store.root()), before);
}

struct Damage {
    const char* name;
    std::function<void(TestContext&)> spoil;
    const char* subject;  // the line that must report it
    const char* detail;   // a part of that line's detail
};

TEST(Check, EachDamageIsReportedOnItsLine) {
    const fs::path reg2 = "UNC/127.0.0.2/cassa/archivi/cassa.mdb";
    const std::vector<Damage> cases = {
        {"register database removed", [&](TestContext& t) { fs::remove(t.store.root() / reg2); },
         "register 2", "not found"},
        {"register database of 0 bytes",
         [&](TestContext& t) { std::ofstream(t.store.root() / reg2, std::ios::trunc); },
         "register 2", "is empty"},
        {"register database not a database",
         [&](TestContext& t) {
             std::ofstream(t.store.root() / reg2, std::ios::trunc) << std::string(2048, 'x');
         },
         "register 2", "does not open"},
        {"register host silent", [](TestContext& t) { t.icmp.setReachable(1, false); },
         "register 1", "host does not answer"},
        {"register path empty",
         [](TestContext& t) {
             t.store.exec("C:\\kelvo\\dati.mdb",
                          "update casse set percorsoint = '' where numero = 2");
         },
         "register 2", "no path"},
        {"main without casse",
         [](TestContext& t) { t.store.exec("C:\\kelvo\\dati.mdb", "drop table casse"); }, "main",
         "missing table casse"},
        {"sales without a field",
         [](TestContext& t) {
             t.store.exec("C:\\kelvo\\vendite.mdb", "alter table venmo drop column desrep");
         },
         "sales", "venmo.desrep"},
        {"loyalty missing",
         [](TestContext& t) { fs::remove(t.store.paths().toHost("C:\\kelvo\\fidel.mdb")); },
         "loyalty", "not found"},
        {"company database Null",
         [](TestContext& t) {
             t.store.exec("C:\\vask\\kelvo.mdb", "update società set database = NULL");
         },
         "company", "Null"},
        {"main path without dati.mdb",
         [](TestContext& t) {
             t.store.exec("C:\\vask\\kelvo.mdb",
                          "update società set database = 'C:\\kelvo\\main.db'");
         },
         "main", "no dati.mdb"},
        {"no register",
         [](TestContext& t) { t.store.exec("C:\\kelvo\\dati.mdb", "update utenti set nrpos = 0"); },
         "registers", "no register"},
    };
    for (const Damage& c : cases) {
        SCOPED_TRACE(c.name);
        CheckStore t;
        c.spoil(t);
        const auto before = filesOf(t.store.root());
        const std::vector<CheckLine> lines = t.run();
        const CheckLine* l = lineOf(lines, c.subject);
        ASSERT_NE(l, nullptr);
        EXPECT_FALSE(l->ok);
        EXPECT_NE(l->detail.find(c.detail), std::string::npos) << l->detail;
        // A damaged company or main database hides what lies behind it; any other damage
        // leaves the other lines well.
        const bool hides = std::string(c.subject) == "company" || std::string(c.subject) == "main";
        for (const CheckLine& other : lines) {
            if (hides || other.subject == c.subject) continue;
            EXPECT_TRUE(other.ok) << other.subject << ": " << other.detail;
        }
        std::ostringstream out;
        EXPECT_EQ(runCheck(*t.ctx, out), 1) << out.str();
        EXPECT_EQ(filesOf(t.store.root()), before);
    }
}

}  // namespace
}  // namespace qor3::app
