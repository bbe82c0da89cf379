// A whole old store converted in one go, its files supplied by test doubles under an old
// root with names in other cases; the new store then passes qor3 --check and a qor3 --once
// cycle imports the receipt line the register left waiting.

#include "store.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "fake_old_file.h"
#include "fixtures/store.h"
#include "program.h"

namespace qor3::migrate {
namespace {

namespace fs = std::filesystem;
using testing::column;
using testing::FakeFiles;
using testing::FakeTable;
using values::Value;

// The path is in lower case, while buildOldStore() puts the file under CASSA/Archivi/cassa.MDB, so
// finding it takes a lookup that ignores case. The same constant later queries the converted
// register through the new store.
constexpr const char* kRegister = "\\\\127.0.0.1\\cassa\\archivi\\cassa.mdb";

// Columns go through column() one by one because the test double has its own column type. Leaving
// out the rows gives a table that has columns but holds nothing, as the sales and loyalty files
// need.
FakeTable table(std::string name, std::vector<std::pair<std::string, OldType>> columns,
                std::vector<std::vector<Field>> rows = {}) {
    FakeTable t{std::move(name), {}, std::move(rows)};
    for (auto& [n, type] : columns) t.columns.push_back(column(n, type));
    return t;
}

// Holds an old store that exists twice: as placeholder files on disk and as tables in the
// FakeFiles double, under the same host paths. Each test calls buildOldStore() itself and may then
// change the disk before it converts.
class ConvertStore : public ::testing::Test {
  protected:
    // The new store is the TempStore's root, so that its queries reach the new files.
    fs::path oldRoot() const { return store.root() / "old"; }
    // The old root is the folder "old" inside this one, so the converted C and UNC trees grow
    // beside it and one temporary folder holds both stores.
    fs::path newRoot() const { return store.root(); }

    // An old file at a host path under the old root, spelt in its own case.
    void oldFile(const std::string& relative, std::vector<FakeTable> tables) {
        const fs::path p = oldRoot() / relative;
        fs::create_directories(p.parent_path());
        // The three letters only make the file exist on disk; its tables are the ones registered
        // with the double on the next line. Both are needed, as the second test shows by deleting
        // just the file on disk.
        std::ofstream(p) << "old";
        files.add(p, std::move(tables));
    }

    // Builds five files whose folders and names mix upper and lower case, while the paths stored
    // in their rows are in lower case. A conversion that matched names exactly would not find
    // them.
    void buildOldStore() {
        using T = OldType;
        // The Database value spells the main file C:\kelvo\dati.mdb, yet on disk it is
        // C/KELVO/Dati.mdb. The accented capital in the table name also checks a letter outside
        // ASCII.
        oldFile("C/Vask/KELVO.MDB",
                {table("SOCIETÀ", {{"CODUTE", T::Integer16}, {"Database", T::Text}},
                       {{Field::whole(1), Field::text("C:\\kelvo\\dati.mdb")}}),
                 table("Inizio", {{"codute", T::Integer16}}, {{Field::whole(1)}})});
        // The register path in casse carries two trailing blanks that must not end up in the new
        // file's name. The article's prices agree with its VAT of 22: 10000 plus 22 per cent is
        // 12200. The CODEAN row ties barcode 0012345678905 to article 1, the link the receipt line
        // needs later.
        oldFile(
            "C/KELVO/Dati.mdb",
            {table("automa", {{"codice", T::Integer16}, {"aaa", T::Text}},
                   {{Field::whole(1), Field::text("1")}}),
             table("UTENTI", {{"codutente", T::Integer16}, {"nrpos", T::Integer16}},
                   {{Field::whole(1), Field::whole(1)}}),
             table(
                 "casse",
                 {{"numero", T::Integer16},
                  {"percorsoint", T::Text},
                  {"aggiornopuntidacassa", T::Text}},
                 {{Field::whole(1), Field::text(std::string(kRegister) + "  "), Field::text("")}}),
             table("aliquote", {{"codali", T::Text}, {"perce", T::Integer16}},
                   {{Field::text("22"), Field::whole(22)}}),
             table("reparti",
                   {{"codice", T::Integer16}, {"descrizione", T::Text}, {"iva", T::Integer16}},
                   {{Field::whole(3), Field::text("DROGHERIA"), Field::whole(22)}}),
             table("listi01",
                   {{"codart", T::Integer32},
                    {"desart", T::Text},
                    {"umart", T::Text},
                    {"przpub", T::Currency},
                    {"ivart", T::Integer16},
                    {"cofart", T::Currency},
                    {"cosmp", T::Single},
                    {"codrep", T::Integer16},
                    {"desrep", T::Text},
                    {"qinv", T::Double},
                    {"qultven", T::Double},
                    {"datreg", T::DateTime}},
                   {{Field::whole(1), Field::text("LATTE"), Field::text("PZ"),
                     Field::currency(12200), Field::whole(22), Field::currency(10000),
                     Field::single(1.0f), Field::whole(3), Field::text("DROGHERIA"),
                     Field::real64(100), Field::real64(0), Field::date(45000.5)}}),
             table("CODEAN", {{"eanare", T::Text}, {"codare", T::Integer32}, {"desart", T::Text}},
                   {{Field::text("0012345678905"), Field::whole(1), Field::text("LATTE")}})});
        // These tables start without rows, so a line found in venmo after the cycle must have been
        // imported from the register.
        oldFile("C/KELVO/Vendite.MDB", {table("vente", {{"anno", T::Integer16}}),
                                        table("venmo", {{"bnumer", T::Integer16}})});
        oldFile("C/KELVO/FIDEL.mdb", {table("movtessere", {{"tessera", T::Text}})});
        // The single line waits with aggiornogiacenza "N" and carries the barcode but no article
        // number. Its time is a fraction of a day: 50709 seconds out of 86400 is 14:05:09.
        oldFile(
            "UNC/127.0.0.1/CASSA/Archivi/cassa.MDB",
            {table("Semafori", {{"Flag1", T::Integer16}}, {{Field::whole(0)}}),
             table("movimenti",
                   {{"bflag3", T::Text},
                    {"aggiornogiacenza", T::Text},
                    {"bdator", T::DateTime},
                    {"bnumer", T::Integer32},
                    {"bora", T::DateTime},
                    {"bns", T::Integer16},
                    {"eanrig", T::Text},
                    {"codrep", T::Integer16},
                    {"descrizione", T::Text},
                    {"quantita", T::Double},
                    {"prezzo", T::Currency},
                    {"totrig", T::Currency},
                    {"sconto", T::Currency},
                    {"tiporecord", T::Integer16},
                    {"numcassa", T::Integer16},
                    {"bflag1", T::Text},
                    {"tessera", T::Text}},
                   {{Field::text("S"), Field::text("N"), Field::date(46009.0), Field::whole(1),
                     Field::date(50709.0 / 86400), Field::whole(1), Field::text("0012345678905"),
                     Field::whole(3), Field::text("LATTE"), Field::real64(1),
                     Field::currency(12200), Field::currency(12200), Field::currency(0),
                     Field::whole(1), Field::whole(1), Field::text(" "), Field::null()}})});
    }

    // Declared before the file doubles because both roots are derived from it.
    qor3::testing::TempStore store;
    FakeFiles files;
};

TEST_F(ConvertStore, EveryFileLandsWhereQor3LooksAndACycleImportsTheWaitingLine) {
    buildOldStore();
    fs::create_directories(newRoot());
    const StoreReport r =
        convertStore(files.opener(), oldRoot(), newRoot(), {false, true, nullptr});
    // The message is evaluated only when the expectation fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(r.problems.empty()) << r.problems.front();
    // Company, main, sales, loyalty and register file. An assertion rather than an expectation, so
    // that a wrong count ends the test here.
    ASSERT_EQ(r.files.size(), 5u);
    for (const FileReport& f : r.files)
        EXPECT_TRUE(f.written && f.verified) << f.what << ": " << f.failure;
    for (const char* p : {"C/vask/kelvo.mdb", "C/kelvo/dati.mdb", "C/kelvo/vendite.mdb",
                          "C/kelvo/fidel.mdb", "UNC/127.0.0.1/cassa/archivi/cassa.mdb"})
        EXPECT_TRUE(fs::is_regular_file(newRoot() / p)) << p;

    // Maps the paths the program uses, such as C:\kelvo\bkp, to host folders under the new root,
    // with its C folder as the drive.
    const platform::PathMapper paths(newRoot(), newRoot() / "C");
    fs::create_directories(paths.toHost("C:\\kelvo\\bkp"));
    // The register's share has the folder of its day flag file (the register software's).
    fs::create_directories(paths.toHost("\\\\127.0.0.1\\cash"));
    const std::string root = newRoot().string();
    const auto check =
        testing::runProgram({testing::builtProgram("qor3").string(), "--root", root, "--check"},
                            store.root(), newRoot() / "C");
    // Skipping leaves the test at this point, so for such a user the import cycle below is not run
    // either; the checks on the converted files have been made by then.
    if (check.out.find("may not send") != std::string::npos)
        GTEST_SKIP() << "this user may not ping";
    EXPECT_EQ(check.status, 0) << check.out << check.err;
    EXPECT_NE(check.out.find("all is well"), std::string::npos) << check.out;

    const auto once =
        testing::runProgram({testing::builtProgram("qor3").string(), "--root", root, "--once"},
                            store.root(), newRoot() / "C");
    EXPECT_EQ(once.status, 0) << once.err;
    const auto lines =
        store.query("C:\\kelvo\\vendite.mdb", "SELECT eanrig, articoli, quantita FROM venmo");
    // The article number 1 can only come from the barcode, because the register's line has none.
    // Comparing the barcode as text also shows that its leading zeros survived.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].at("eanrig"), Value("0012345678905"));
    EXPECT_EQ(lines[0].at("articoli"), Value(1));
    const auto waiting = store.query(kRegister, "SELECT aggiornogiacenza FROM movimenti");
    ASSERT_EQ(waiting.size(), 1u);
    // The cycle has to mark the line as taken, from "N" to "S", in the register's own file.
    EXPECT_EQ(waiting[0].at("aggiornogiacenza"), Value("S"));
}

TEST_F(ConvertStore, AMissingRegisterFileIsAProblemAndTheOtherFilesAreStillWritten) {
    buildOldStore();
    // Only the file on disk goes; the double still holds its tables. The failure must therefore
    // come from the missing file and not from missing contents.
    fs::remove(oldRoot() / "UNC/127.0.0.1/CASSA/Archivi/cassa.MDB");
    fs::create_directories(newRoot());
    const StoreReport r = convertStore(files.opener(), oldRoot(), newRoot(), {});
    // The file that failed still has its entry in the report, so the count stays at five. The
    // checks below rely on the register being the last entry.
    ASSERT_EQ(r.files.size(), 5u);
    EXPECT_FALSE(r.files.back().written);
    EXPECT_NE(r.files.back().failure.find("cannot be opened"), std::string::npos)
        << r.files.back().failure;
    EXPECT_TRUE(r.files.front().written);
    // A failed conversion must not leave an empty or partial database where the new store would
    // look for the register.
    EXPECT_FALSE(fs::exists(newRoot() / "UNC/127.0.0.1/cassa/archivi/cassa.mdb"));
}

}  // namespace
}  // namespace qor3::migrate
