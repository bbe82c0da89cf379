// Start-up on small stores: the log lines of each outcome, and what it settles.

#include "app/startup.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "fixtures/log_lines.h"
#include "fixtures/test_context.h"

namespace qor3 {
namespace {

namespace fs = std::filesystem;
using testing::FakeIcmp;
using testing::kStamp;
using testing::logLines;
using testing::TestContext;
using values::Value;

// The tests name databases by Windows path. store.exec takes these to edit a table, and
// paths().toHost turns one into the real file under the test store.
constexpr const char* kCompany = "C:\\vask\\kelvo.mdb";
constexpr const char* kMain = "C:\\kelvo\\dati.mdb";

// A store as the standard fixture builds it, with the context as it is before start-up.
struct Startup : TestContext {
    // The reset to defaults matters because the fixture has already filled the context: a value
    // checked after run() must come from startUp or be a default, not be left over from the
    // fixture.
    explicit Startup(int registers = 2, bool standard = true) : TestContext(registers, standard) {
        ctx->settings = RunSettings{};
        ctx->run = RunState{};
        ctx->window = WindowState{};
    }
    // Returns the whole log, not just what this call added, so a second call on the same object
    // would also give the first call's lines.
    std::vector<std::string> run() {
        startUp(*ctx);
        return logLines(logText());
    }
};

// Builds a stamped line. Lines compared without S are expected to have no stamp, and since the
// comparison is exact, the test clock has to give this same stamp throughout.
std::string S(const std::string& message) { return kStamp + message; }

// The log of a start-up that reaches the main database.
std::vector<std::string> upToMainDatabase() {
    // The order is part of the check: the main and sales paths are logged before the company one.
    // A start-up stopped by a missing inizio record shows just the first three of these lines.
    return {S("- Avvio programma"), S("- Apro DB  C:\\kelvo\\dati.mdb"),
            S("- Apro DB  C:\\kelvo\\vendite.mdb"), S("- Apro DB  c:\\vask\\kelvo.mdb")};
}

// Expected log of a start-up that runs to its end. Warnings about the number of registers
// (settingLines) fall between "DB OK  " and the KELVO check, and the register results come last.
// The two trailing spaces in "DB OK  " count, as lines are compared whole.
std::vector<std::string> fullStartup(const std::vector<std::string>& registerLines,
                                     const std::vector<std::string>& settingLines = {}) {
    std::vector<std::string> lines = upToMainDatabase();
    lines.push_back("DB OK  ");
    lines.insert(lines.end(), settingLines.begin(), settingLines.end());
    for (const char* l : {"CONTROLLO DB KELVO OK"}) lines.push_back(l);
    lines.push_back(S("- Controllo  DB  OK"));
    lines.push_back("CONTROLLO COLLEGAMENTO CASSE");
    lines.push_back(S("- Controllo  collegamento casse"));
    lines.insert(lines.end(), registerLines.begin(), registerLines.end());
    return lines;
}

// One register that does not answer must not stop the others from being probed: register 2 is
// down, yet 3 is still tried and reported.
TEST(StartUp, StandardStore) {
    Startup s(3);
    s.icmp.setReachable(2, false);
    EXPECT_EQ(s.run(),
              fullStartup({S("- Cassa 1 OK"), S("- Cassa 2 NON COLLEGATA"), S("- Cassa 3 OK")}));
    const RunSettings& g = s.ctx->settings;
    const RunState& f = s.ctx->run;
    EXPECT_EQ(g.companyCode, 1);
    EXPECT_EQ(g.driveFolder, "c");
    // The name holds day, month and year of the test clock: 10 03 2025.
    EXPECT_EQ(g.logFile, "C:\\kelvo\\bkp\\logqor3_10032025.txt");
    EXPECT_EQ(f.dataFolder, "C:\\kelvo\\");
    // Only the main path is turned to upper case; the data folder and the sales and loyalty paths
    // built on it keep their own letter case.
    EXPECT_EQ(g.mainDbPath, "C:\\KELVO\\DATI.MDB");
    EXPECT_EQ(g.salesDbPath, "C:\\kelvo\\vendite.mdb");
    EXPECT_EQ(g.loyaltyDbPath, "C:\\kelvo\\fidel.mdb");
    EXPECT_EQ(f.takeOverFlag, "1");
    EXPECT_EQ(g.registerCount, 3);
    EXPECT_EQ(s.ctx->window.tickCount, 1);
    // Registers are numbered from 1 and index 0 is unused, so three registers need four elements.
    EXPECT_EQ(f.registerWorked, std::vector<bool>(4, false));
    EXPECT_EQ(f.registerPaths[0], "");
    for (int i = 1; i <= 3; ++i) EXPECT_EQ(f.registerPaths[i], testing::TempStore::registerPath(i));
    // Entry 0 and the one just past the last register stay empty.
    EXPECT_EQ(f.registerPaths[4], "");
    EXPECT_EQ(s.ctx->window.registerCountText, "3");
    // One echo per register, in register order. The exact comparison also proves that register 2,
    // which does not answer, is not tried a second time.
    EXPECT_EQ(s.icmp.sent, (std::vector<std::uint32_t>{FakeIcmp::loopback(1), FakeIcmp::loopback(2),
                                                       FakeIcmp::loopback(3)}));
    EXPECT_EQ(f.status[2].probe, ProbeState::NotAnswering);
    EXPECT_TRUE(s.box.shown.empty());
}

// The cases stop start-up at successively later points, and the expected fields show how far it
// got. In all of them the register count stays 0, the tick counter stays 0 and no echo is sent.
TEST(StartUp, EndsEarly) {
    const struct {
        const char* name;
        bool standard;
        // Damages the store after it is built and before start-up reads it.
        std::function<void(Startup&)> prepare;
        std::vector<std::string> lines;
        // Expected mainDbPath. It is empty when no società record fits, has the folder's own
        // letter case when the inizio record is missing, and is upper case once start-up gets as
        // far as looking for the main database.
        std::string percorsoDati;
        std::int16_t counter;
        // "Text1" remains when the company database is missing; the later failures leave "0", so
        // the text is set to the count before the società record is looked for.
        std::string countText;
    } cases[] = {
        {"company database missing",
         false,
         [](Startup&) {},
         {S("- Avvio programma")},
         "",
         0,
         "Text1"},
        {"no società record",
         true,
         [](Startup& s) { s.store.exec(kCompany, "DELETE FROM società"); },
         {S("- Avvio programma"), "ERRORE : SOCIETA CON CODICE 1 NON ESISTE "},
         "",
         0,
         "0"},
        {"società of another company only",
         true,
         [](Startup& s) { s.store.exec(kCompany, "UPDATE società SET codute = 2"); },
         {S("- Avvio programma"), "ERRORE : SOCIETA CON CODICE 1 NON ESISTE "},
         "",
         0,
         "0"},
        {"no inizio record",
         true,
         [](Startup& s) { s.store.exec(kCompany, "DELETE FROM inizio"); },
         {S("- Avvio programma"), S("- Apro DB  C:\\kelvo\\dati.mdb"),
          S("- Apro DB  C:\\kelvo\\vendite.mdb"), "ERRORE : SOCIETA CON CODICE 1 NON ESISTE "},
         "C:\\kelvo\\dati.mdb",
         0,
         "0"},
        {"main database missing", true,
         [](Startup& s) { fs::remove(s.store.paths().toHost(kMain)); },
         [] {
             // The lambda is called on the spot, so the shared opening lines can be extended
             // inside the table's initializer.
             auto l = upToMainDatabase();
             l.push_back("ERRORE : DB NON ESISTE ");
             return l;
         }(),
         "C:\\KELVO\\DATI.MDB", 0, "0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Startup s(2, c.standard);
        c.prepare(s);
        EXPECT_EQ(s.run(), c.lines);
        EXPECT_EQ(s.ctx->settings.mainDbPath, c.percorsoDati);
        EXPECT_EQ(s.ctx->settings.registerCount, 0);
        EXPECT_EQ(s.ctx->window.tickCount, c.counter);
        EXPECT_EQ(s.ctx->window.registerCountText, c.countText);
        EXPECT_TRUE(s.icmp.sent.empty());
        // The case without a company database is left out because it does show a message, which
        // the next test checks.
        if (c.standard) {
            EXPECT_TRUE(s.box.shown.empty());
        }
    }
}

// In this case the log holds nothing but the opening line, so the message box is what carries the
// reason. The sales path and data folder stay empty, as they depend on a record in the missing
// database.
TEST(StartUp, CompanyDatabaseMissingAsksTheOperator) {
    Startup s(0, false);
    s.run();
    EXPECT_EQ(s.box.shown,
              std::vector<std::string>{"ERRORE : FILE c:\\vask\\kelvo.mdb NON ESISTE "});
    EXPECT_EQ(s.ctx->settings.salesDbPath, "");
    EXPECT_EQ(s.ctx->run.dataFolder, "");
}

// Incomplete register data does not end start-up. With no utenti record or a Null nrpos the count
// is 0 and no register line is written. With a missing casse record or an empty path the count
// stays 2 and just that register is reported as not connected.
TEST(StartUp, RegistersWithoutConnection) {
    const struct {
        const char* name;
        std::function<void(Startup&)> prepare;
        std::vector<std::string> registerLines;
        std::int32_t numCasse;
    } cases[] = {
        {"no utenti record", [](Startup& s) { s.store.exec(kMain, "DELETE FROM utenti"); }, {}, 0},
        {"nrpos Null",
         [](Startup& s) { s.store.exec(kMain, "UPDATE utenti SET nrpos = NULL"); },
         {},
         0},
        {"no casse record for register 2",
         [](Startup& s) { s.store.exec(kMain, "DELETE FROM casse WHERE numero = 2"); },
         {S("- Cassa 1 OK"), S("- Cassa 2 NON COLLEGATA")},
         2},
        {"empty path for register 1",
         [](Startup& s) {
             s.store.exec(kMain, "UPDATE casse SET percorsoint = '' WHERE numero = 1");
         },
         {S("- Cassa 1 NON COLLEGATA"), S("- Cassa 2 OK")},
         2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Startup s(2);
        c.prepare(s);
        EXPECT_EQ(s.run(), fullStartup(c.registerLines));
        EXPECT_EQ(s.ctx->settings.registerCount, c.numCasse);
        // A counter of 1 marks a start-up that ran to its end; the early endings leave 0.
        EXPECT_EQ(s.ctx->window.tickCount, 1);
        EXPECT_EQ(s.ctx->window.registerCountText, std::to_string(c.numCasse));
    }
}

// The flag is text made from the digits that open the field: "7x" gives "7", and "x", which has
// none, gives "0". Null, a missing record and a record of another company also give "0".
TEST(StartUp, AutomaAaaFromTheLeadingNumber) {
    const struct {
        const char* name;
        std::function<void(Startup&)> prepare;
        std::string expected;
    } cases[] = {
        {"12", [](Startup& s) { s.store.exec(kMain, "UPDATE automa SET aaa = '12'"); }, "12"},
        {"7x", [](Startup& s) { s.store.exec(kMain, "UPDATE automa SET aaa = '7x'"); }, "7"},
        {"x", [](Startup& s) { s.store.exec(kMain, "UPDATE automa SET aaa = 'x'"); }, "0"},
        {"Null", [](Startup& s) { s.store.exec(kMain, "UPDATE automa SET aaa = NULL"); }, "0"},
        {"no record", [](Startup& s) { s.store.exec(kMain, "DELETE FROM automa"); }, "0"},
        {"other company", [](Startup& s) { s.store.exec(kMain, "UPDATE automa SET codice = 2"); },
         "0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Startup s(1);
        c.prepare(s);
        // The log is the same for every value, so an unusable field passes without a warning.
        EXPECT_EQ(s.run(), fullStartup({S("- Cassa 1 OK")}));
        EXPECT_EQ(s.ctx->run.takeOverFlag, c.expected);
    }
}

// The folder is whatever precedes the file name in the società record's database field, and the
// sales and loyalty paths are built on it. The main path is the whole field in upper case.
TEST(StartUp, DataFolderFromTheDatabaseField) {
    // C: and the folders a to i make ten, the file name not counted. This is the deepest folder
    // accepted; the next test adds one more and is refused.
    const std::string tenDeep = "C:\\a\\b\\c\\d\\e\\f\\g\\h\\i\\";  // 10 components
    const struct {
        std::string database;
        std::string cartella, vendite, percorsoDati;
        bool mainFound;
    } cases[] = {
        {"C:\\kelvo\\dati.mdb", "C:\\kelvo\\", "C:\\kelvo\\vendite.mdb", "C:\\KELVO\\DATI.MDB",
         true},
        {"C:\\kelvo\\DATI.MDB", "C:\\kelvo\\", "C:\\kelvo\\vendite.mdb", "C:\\KELVO\\DATI.MDB",
         true},
        {"c:\\Kelvo\\Dati.mdb", "c:\\Kelvo\\", "c:\\Kelvo\\vendite.mdb", "C:\\KELVO\\DATI.MDB",
         true},
        {"dati.mdb", "c:\\kelvo\\", "c:\\kelvo\\vendite.mdb", "DATI.MDB", false},
        {"C:\\kelvo\\ Dati.mdb ", "C:\\kelvo\\", "C:\\kelvo\\vendite.mdb", "C:\\KELVO\\ DATI.MDB ",
         false},
        {"\\\\127.0.0.1\\dati\\Dati.mdb", "\\\\127.0.0.1\\dati\\",
         "\\\\127.0.0.1\\dati\\vendite.mdb", "\\\\127.0.0.1\\DATI\\DATI.MDB", false},
        {tenDeep + "dati.mdb", tenDeep, tenDeep + "vendite.mdb",
         "C:\\A\\B\\C\\D\\E\\F\\G\\H\\I\\DATI.MDB", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.database);
        Startup s(1);
        s.store.exec(kCompany, "UPDATE società SET database = ?", {Value(c.database)});
        const auto lines = s.run();
        EXPECT_EQ(s.ctx->run.dataFolder, c.cartella);
        EXPECT_EQ(s.ctx->settings.salesDbPath, c.vendite);
        EXPECT_EQ(s.ctx->settings.loyaltyDbPath, c.cartella + "fidel.mdb");
        EXPECT_EQ(s.ctx->settings.mainDbPath, c.percorsoDati);
        ASSERT_GE(lines.size(), 3u);
        // This line ends in lower-case "dati.mdb" however the field spells the name:
        // "C:\kelvo\DATI.MDB" is logged as C:\kelvo\dati.mdb.
        EXPECT_EQ(lines[1], S("- Apro DB  " + c.cartella + "dati.mdb"));
        EXPECT_EQ(lines[2], S("- Apro DB  " + c.vendite));
        // One of the two outcomes must be logged and the other must not, so a start-up that
        // stopped before looking for the file fails here.
        EXPECT_EQ(testing::indexOf(lines, "DB OK  ") >= 0, c.mainFound);
        EXPECT_EQ(testing::indexOf(lines, "ERRORE : DB NON ESISTE ") >= 0, !c.mainFound);
    }
}

// The file name is accepted as dati.mdb, DATI.MDB or Dati.mdb. Another mix of case, an added
// suffix, a missing name or a folder of eleven components is refused before any "Apro DB" line,
// and the error repeats the field as it was stored.
TEST(StartUp, DatabaseFieldWithoutAListedFormIsAConfigurationError) {
    const std::string tenDeep = "C:\\a\\b\\c\\d\\e\\f\\g\\h\\i\\j\\";  // 11 components
    for (const std::string& database :
         {std::string("C:\\kelvo\\dAti.mdb"), std::string("C:\\kelvo\\dati.mdb.old"),
          std::string("C:\\kelvo\\"), tenDeep + "dati.mdb"}) {
        SCOPED_TRACE(database);
        Startup s(1);
        s.store.exec(kCompany, "UPDATE società SET database = ?", {Value(database)});
        EXPECT_EQ(s.run(),
                  (std::vector<std::string>{S("- Avvio programma"),
                                            "ERRORE : PERCORSO DB SENZA DATI.MDB " + database}));
        // Nothing may be settled from a refused field: the main path stays empty rather than
        // holding a partly built value.
        EXPECT_EQ(s.ctx->settings.mainDbPath, "");
        EXPECT_EQ(s.ctx->settings.registerCount, 0);
        EXPECT_EQ(s.ctx->window.tickCount, 0);
        EXPECT_EQ(s.ctx->window.registerCountText, "0");
    }
}

// Eleven registers pass both limits, so both warnings appear, the one on the maximum first. The
// count becomes 10, and register 11 gets neither an echo nor a log line.
TEST(StartUp, TooManyRegistersAreClampedToTen) {
    Startup s(11);
    std::vector<std::string> registers;
    for (int i = 1; i <= 10; ++i) registers.push_back(S("- Cassa " + std::to_string(i) + " OK"));
    EXPECT_EQ(
        s.run(),
        fullStartup(registers,
                    {S("- ATTENZIONE : nrpos 11 oltre il massimo, elaboro le casse da 1 a 10"),
                     S("- ATTENZIONE : le casse oltre la 5 non vengono elaborate dal ciclo")}));
    EXPECT_EQ(s.ctx->settings.registerCount, 10);
    EXPECT_EQ(s.ctx->window.registerCountText, "10");
    EXPECT_EQ(s.icmp.sent.size(), 10u);
    // Ten registers after clamping, plus the unused index 0.
    EXPECT_EQ(s.ctx->run.registerWorked.size(), 11u);
}

// Between 6 and 10 the count is kept and start-up still probes all the registers; the warning
// concerns the cycle alone.
TEST(StartUp, MoreThanFiveRegistersAreNamed) {
    Startup s(6);
    std::vector<std::string> registers;
    for (int i = 1; i <= 6; ++i) registers.push_back(S("- Cassa " + std::to_string(i) + " OK"));
    EXPECT_EQ(
        s.run(),
        fullStartup(registers,
                    {S("- ATTENZIONE : le casse oltre la 5 non vengono elaborate dal ciclo")}));
    EXPECT_EQ(s.ctx->settings.registerCount, 6);
}

// A Null in the database field raises an error inside start-up, which is caught and logged with a
// stamp instead of reaching the caller. Only the opening of the line is fixed; the rest need just
// mention the field.
TEST(StartUp, AnErrorIsLoggedAndEndsStartup) {
    Startup s(2);
    s.store.exec(kCompany, "UPDATE società SET database = NULL");
    const auto lines = s.run();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], S("- Avvio programma"));
    // rfind with position 0 can match only at the start, so this tests for a prefix.
    EXPECT_EQ(lines[1].rfind(S("- ERRORE avvio: "), 0), 0u) << lines[1];
    EXPECT_NE(lines[1].find("database"), std::string::npos) << lines[1];
    EXPECT_EQ(s.ctx->window.tickCount, 0);
    EXPECT_EQ(s.ctx->window.registerCountText, "0");
}

// The failure comes later than in the test above, once the main database is in use, so the error
// is looked for in the last line. No register may be reported before it.
TEST(StartUp, MissingTableIsLoggedAndEndsStartup) {
    Startup s(2);
    s.store.exec(kMain, "DROP TABLE casse");
    const auto lines = s.run();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back().rfind(S("- ERRORE avvio: "), 0), 0u) << lines.back();
    EXPECT_EQ(testing::countContaining(lines, "- Cassa "), 0);
}

// Other errors go to the log, but this one has nowhere to be written, so it must reach the caller.
TEST(StartUp, LogThatCannotBeOpenedIsRaised) {
    Startup s(1);
    // Closed first, so that startUp has to open the file again and meets the missing folder.
    s.log->close();
    fs::remove_all(s.store.paths().toHost("C:\\kelvo\\bkp"));
    EXPECT_THROW(startUp(*s.ctx), log::LogError);
}

// The second start must add to the day's file, not empty it. The two halves can be equal because
// the test clock gives the same stamp, and because what the first start left in the context does
// not change the second one's lines.
TEST(StartUp, StartingTwiceOnOneDayAppends) {
    Startup s(1);
    s.run();
    const std::string first = s.logText();
    startUp(*s.ctx);
    EXPECT_EQ(s.logText(), first + first);
}

}  // namespace
}  // namespace qor3
