// One old file converted into a layout of sql/, the old tables supplied by a test double:
// names matched without regard to case, columns the layout lacks or the old table lacks,
// values checked field by field in the new file, and a failure at any point leaving no
// new file behind.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "copier.h"
#include "fake_old_file.h"
#include "fixtures/store.h"

namespace qor3::migrate {
namespace {

namespace fs = std::filesystem;
using testing::column;
using testing::FakeFiles;
using testing::FakeTable;
using values::Value;

// The explicit length gives the string 13 real NUL characters, where a plain literal would stop at
// the first one. One movimenti row carries it as its barcode, to show that NULs pass through the
// copy uncut.
const std::string kNuls(13, '\0');
// Dates are counted in days from 1899-12-30, with the time of day as the fraction: kDay + 0.25 is
// 06:00 on 2025-03-10.
constexpr double kDay = 45726.0;                              // 2025-03-10
// 14:05:09 is 50709 seconds, so about 0.587 of a day, and the whole part is 0.
constexpr double kTime = (14 * 3600 + 5 * 60 + 9) / 86400.0;  // 14:05:09 on day zero

FakeTable semafori() {
    return {"SEMAFORI", {column("flag1", OldType::Integer16)}, {{Field::whole(0)}}};
}

// The odd case of the names exercises the matching without regard to case. The leading zeros of
// the barcode would be lost if it ever passed through a number.
FakeTable codean() {
    return {"CodEan",
            {column("EANARE", OldType::Text), column("desart", OldType::Text),
             column("przpub", OldType::Double), column("ivart", OldType::Text),
             column("flagagg", OldType::Text)},
            {{Field::text("0012345678905"), Field::text("LATTE"), Field::real64(1.19),
              Field::text("22"), Field::text("T")}}};
}

// Receipt lines: in another case and order, an extra column, several layout columns absent.
FakeTable movimenti(std::vector<std::vector<Field>> extraRows = {}) {
    // Each row is positional and needs one field for each of the 12 columns, in this order.
    // Currency fields count ten-thousandths, so 12200 must arrive as 1.22.
    FakeTable t{
        "MOVIMENTI",
        {column("BFLAG3", OldType::Text), column("AggiornoGiacenza", OldType::Text),
         column("bdator", OldType::DateTime), column("bora", OldType::DateTime, true),
         column("bnumer", OldType::Integer32), column("bns", OldType::Integer16),
         column("EanRig", OldType::Text), column("descrizione", OldType::Memo),
         column("quantita", OldType::Double), column("prezzo", OldType::Currency),
         column("tessera", OldType::Text), column("vecchio", OldType::Text)},
        {{Field::text("S"), Field::text("N"), Field::date(kDay), Field::date(kTime),
          Field::whole(1), Field::whole(1), Field::text("0012345678905"),
          Field::text("LATTE \xC3\xA0 lunga"), Field::real64(2), Field::currency(12200),
          Field::null(), Field::text("x")},
         {Field::text("S"), Field::text("N"), Field::date(kDay + 0.25), Field::date(kTime),
          Field::whole(1), Field::whole(2), Field::text(kNuls), Field::text("VARIE"),
          Field::real64(1), Field::currency(5000), Field::text("0000000000123"), Field::null()}}};
    // Extra rows follow the two fixed ones, so the first of them is row 3 in a report, which
    // counts from 1.
    for (auto& r : extraRows) t.rows.push_back(std::move(r));
    return t;
}

// The old file exists only as an entry in files, while the new file is really written under the
// temporary store and read back through it. Each test gets a fresh store and a fresh set of
// doubles.
class ConvertRegisterFile : public ::testing::Test {
  protected:
    // This must name the same file as newFile(): the store keeps drive C: in the folder C below
    // its root, and its queries take the Windows path.
    const std::string newWindows = "C:\\nuovo\\cassa.mdb";
    // The old file has a folder of its own, so that folder() lists only what the conversion leaves
    // behind.
    fs::path oldFile() const { return store.root() / "old" / "CASSA.MDB"; }
    fs::path newFile() const { return store.root() / "C" / "nuovo" / "cassa.mdb"; }

    void SetUp() override {
        fs::create_directories(newFile().parent_path());
        fs::create_directories(oldFile().parent_path());
    }
    FileReport convert(std::vector<FakeTable> tables, ConvertOptions options = {}) {
        // The opener holds a pointer to files, which is safe to use here because the fixture
        // member outlives the call. Adding the same path again replaces the tables given before.
        files.add(oldFile(), std::move(tables));
        return convertFile(files.opener(), oldFile(), newFile(), Kind::Register, options);
    }
    // The names in the new file's folder: the new file or nothing, never a temporary file.
    std::vector<std::string> folder() const {
        std::vector<std::string> names;
        // The iteration order is unspecified and the names are not sorted, which is enough while a
        // test expects one name at most.
        for (const auto& e : fs::directory_iterator(newFile().parent_path()))
            names.push_back(e.path().filename().string());
        return names;
    }
    // Looks up a report by the layout's lower-case table name, compared exactly. The result points
    // into r, so r must outlive it. When nothing matches, the test is marked as failed but goes
    // on, so a caller has to check for nullptr before using the result.
    const TableReport* table(const FileReport& r, const std::string& name) {
        for (const auto& t : r.tables)
            if (t.table == name) return &t;
        ADD_FAILURE() << "no report for " << name;
        return nullptr;
    }

    qor3::testing::TempStore store;
    FakeFiles files;
};

TEST_F(ConvertRegisterFile, ValuesArriveAsQor3StoresThem) {
    // The second option asks for the check of the written file, which the verified flag then
    // reports. The first is force, not needed here because no new file exists yet.
    const FileReport r = convert({semafori(), codean(), movimenti()}, {false, true, nullptr});
    ASSERT_TRUE(r.written) << r.failure;
    EXPECT_TRUE(r.verified);
    EXPECT_EQ(r.refusedValues(), 0u);
    EXPECT_EQ(folder(), std::vector<std::string>{"cassa.mdb"});

    // typeof() and hex() show how SQLite really stored a value, which the value alone could hide:
    // a barcode must be a text, and all 13 of its NUL bytes must be there. Ordering by rowid keeps
    // the rows in the order they were copied.
    const auto lines = store.query(
        newWindows,
        "SELECT bflag3, aggiornogiacenza, bdator, bora, bnumer, typeof(bnumer) AS tn, "
        "eanrig, typeof(eanrig) AS te, hex(eanrig) AS he, descrizione, quantita, "
        "prezzo, tessera, typeof(tessera) AS tt, numcassa FROM movimenti ORDER BY rowid");
    ASSERT_EQ(lines.size(), 2u);
    const auto& a = lines[0];
    EXPECT_EQ(a.at("bflag3"), Value("S"));
    EXPECT_EQ(a.at("aggiornogiacenza"), Value("N"));
    EXPECT_EQ(a.at("bdator"), Value("2025-03-10"));  // midnight: the day alone
    EXPECT_EQ(a.at("bora"), Value("14:05:09"));      // day zero: the time alone
    EXPECT_EQ(a.at("tn"), Value("integer"));
    EXPECT_EQ(a.at("eanrig"), Value("0012345678905"));
    EXPECT_EQ(a.at("te"), Value("text"));
    EXPECT_EQ(a.at("descrizione"), Value("LATTE \xC3\xA0 lunga"));
    EXPECT_EQ(a.at("quantita"), Value(2.0));
    EXPECT_EQ(a.at("prezzo"), Value(1.22));
    EXPECT_EQ(a.at("tt"), Value("null"));    // Null stays Null, never an empty text
    EXPECT_TRUE(a.at("numcassa").isNull());  // absent in the old table
    const auto& b = lines[1];
    EXPECT_EQ(b.at("bdator"), Value("2025-03-10 06:00:00"));
    EXPECT_EQ(b.at("he"), Value(std::string(26, '0')));  // 13 NUL characters, whole
    EXPECT_EQ(b.at("eanrig"), Value(kNuls));
    EXPECT_EQ(b.at("tessera"), Value("0000000000123"));

    // The type that sql/ declares for ivart is read from the new file itself, so the expected
    // value below follows the layout if its declaration changes.
    const auto barcodes =
        store.query(newWindows, "SELECT eanare, przpub, ivart, typeof(ivart) AS ti FROM codean");
    ASSERT_EQ(barcodes.size(), 1u);
    EXPECT_EQ(barcodes[0].at("eanare"), Value("0012345678905"));
    EXPECT_EQ(barcodes[0].at("przpub"), Value(1.19));
    // ivart ("number or text code") follows the layout: a number where sql/ declares an
    // INTEGER, the text as it was where it declares no type.
    const auto declared = store.query(
        newWindows, "SELECT type FROM pragma_table_info('codean') WHERE name = 'ivart'");
    ASSERT_EQ(declared.size(), 1u);
    EXPECT_EQ(barcodes[0].at("ivart"),
              declared[0].at("type") == Value("INTEGER") ? Value(22) : Value("22"));
    EXPECT_EQ(store.query(newWindows, "SELECT Flag1 FROM Semafori").at(0).at("flag1"), Value(0));

    const TableReport* m = table(r, "movimenti");
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->oldName, "MOVIMENTI");
    EXPECT_EQ(m->read, 2);
    EXPECT_EQ(m->written, 2);
    // An old column with no place in the layout is reported but refuses nothing: the file above
    // was still written, although vecchio held a value.
    EXPECT_EQ(m->unplaced, std::vector<std::string>{"vecchio"});
    // Only these three are looked for, so other layout columns that the old table lacks may be in
    // the list too.
    for (const char* absent : {"numcassa", "tiporecord", "codfis"})
        EXPECT_NE(std::find(m->missing.begin(), m->missing.end(), absent), m->missing.end())
            << absent;
    // Layout tables that the old file lacks are listed, here as an exact list in this order, and
    // do not stop the conversion.
    EXPECT_EQ(r.absentTables, (std::vector<std::string>{"fatte", "fatmo"}));
}

TEST_F(ConvertRegisterFile, ARefusedValueIsReportedTheOtherRowsGoOnAndNoNewFileIsLeft) {
    // The fields follow the column order of movimenti(), so the text 12a lands in bnumer, a 32-bit
    // integer column. A good row comes after it, to show that copying goes on past the refusal.
    const std::vector<Field> bad = {Field::text("S"),     Field::text("N"),   Field::date(kDay),
                                    Field::date(kTime),   Field::text("12a"), Field::whole(3),
                                    Field::text("8001"),  Field::text("X"),   Field::real64(1),
                                    Field::currency(100), Field::null(),      Field::null()};
    const FileReport r = convert({semafori(), codean(), movimenti({bad, movimenti().rows[0]})});
    EXPECT_FALSE(r.written);
    EXPECT_EQ(folder(), std::vector<std::string>{});
    const TableReport* m = table(r, "movimenti");
    ASSERT_NE(m, nullptr);
    // Two fixed rows, the bad one and the good one after it make 4 read; only the bad one is not
    // written.
    EXPECT_EQ(m->read, 4);
    EXPECT_EQ(m->written, 3);  // the rows after the refused one were copied too
    ASSERT_EQ(m->refused.size(), 1u);
    EXPECT_EQ(m->refused[0].row, 3);
    EXPECT_EQ(m->refused[0].column, "bnumer");
    EXPECT_EQ(m->refused[0].value, "\"12a\"");
    EXPECT_NE(r.failure.find("1 values refused"), std::string::npos) << r.failure;
}

TEST_F(ConvertRegisterFile, AReaderErrorOnTheThirdTableLeavesNoNewFile) {
    // The last member makes rows() throw ReadError for this table. It is placed after two good
    // tables, so that the failure comes with a conversion already under way.
    FakeTable fatte{"fatte", {column("numero", OldType::Integer32)}, {{Field::whole(1)}}, true};
    const FileReport r = convert({semafori(), codean(), fatte, movimenti()});
    EXPECT_FALSE(r.written);
    EXPECT_NE(r.failure.find("a damaged page"), std::string::npos) << r.failure;
    EXPECT_EQ(folder(), std::vector<std::string>{});
}

TEST_F(ConvertRegisterFile, AnExistingNewFileIsReplacedOnlyWithForce) {
    { std::ofstream(newFile()) << "keep me"; }
    // Without force the existing file must keep its content, which is read back below byte for
    // byte.
    const FileReport refused = convert({semafori()});
    EXPECT_FALSE(refused.written);
    EXPECT_NE(refused.failure.find("--force"), std::string::npos) << refused.failure;
    std::ifstream in(newFile());
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "keep me");

    // files still holds the table added by the call above, so the same old file is converted
    // again, now with force as the first option.
    const FileReport forced =
        convertFile(files.opener(), oldFile(), newFile(), Kind::Register, {true, false, nullptr});
    EXPECT_TRUE(forced.written) << forced.failure;
    EXPECT_EQ(folder(), std::vector<std::string>{"cassa.mdb"});
    EXPECT_EQ(store.query(newWindows, "SELECT Flag1 FROM Semafori").size(), 1u);
}

TEST_F(ConvertRegisterFile, ANullInAKeyColumnIsRefusedNotNumbered) {
    // listi01.codart is the rowid: a Null there would silently become a new article code.
    files.add(oldFile(),
              {{"listi01",
                {column("codart", OldType::Integer32), column("desart", OldType::Text)},
                {{Field::whole(5), Field::text("A")}, {Field::null(), Field::text("B")}}}});
    // convert() always uses the register layout, so this test calls convertFile itself with
    // Kind::Main, the layout it needs for listi01.
    const FileReport r = convertFile(files.opener(), oldFile(), newFile(), Kind::Main, {});
    EXPECT_FALSE(r.written);
    ASSERT_EQ(r.refusedValues(), 1u);
    EXPECT_EQ(r.tables.at(0).refused.at(0).row, 2);
    EXPECT_EQ(r.tables.at(0).refused.at(0).column, "codart");
}

TEST_F(ConvertRegisterFile, AnInterruptedCopyLeavesNoNewFile) {
    // The options take only the address of this flag, so it must live until convertFile returns.
    // It is set before the start, so the copy has to stop by itself and clean up.
    const volatile int interrupted = 1;  // as the signal handler leaves it
    const FileReport r =
        convert({semafori(), codean(), movimenti()}, {false, false, nullptr, &interrupted});
    EXPECT_FALSE(r.written);
    EXPECT_EQ(r.failure, "interrupted");
    EXPECT_EQ(folder(), std::vector<std::string>{});
}

}  // namespace
}  // namespace qor3::migrate
