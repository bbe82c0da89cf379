// Opening database files: what is refused, and how the refusal reads.

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>

#include "db_test_support.h"

namespace qor3::db::testing {
namespace {

// Provokes failures at the opening of a database and compares the error's parts and its full
// wording with what is expected. Most tests put something unsuitable at a Windows path through the
// fixture's host mapping, then call the session and catch the DbError with dbErrorOf. They cover
// wrong contents, special files, missing files, engine messages, the operator's text and parameter
// counts. The last test turns to createDatabase, which takes a host path and does make files.
class OpenTest : public DbTest {};

std::string jetHeader(const char* kind) {
    // The length is given because the literal starts with a NUL byte; built from the pointer
    // alone, the string would be empty.
    std::string bytes("\x00\x01\x00\x00", 4);
    bytes += kind;
    // Zeros fill the header up to 2048 bytes: 4 bytes and the 15 of "Standard Jet DB" leave 2029.
    bytes += std::string(2048 - bytes.size(), '\0');
    return bytes;
}

TEST_F(OpenTest, RefusesWhatIsNotAnSqliteDatabase) {
    struct Case {
        const char* name;
        const char* path;
        std::optional<std::string> bytes;  // the file's contents; none: no file
        const char* detail;
    };
    // nullopt and "" are different cases: no file at all against a file of zero bytes. "SQLite" is
    // a true beginning of the 16-byte signature of a database file, so a partial match must be
    // refused like any other text.
    const Case cases[] = {
        {"missing", "C:\\kelvo\\missing.mdb", std::nullopt, "file not found"},
        {"empty", "C:\\kelvo\\empty.mdb", "", "is empty, not a database"},
        {"text", "C:\\kelvo\\notes.mdb", "just some notes, not data\n",
         "is not an SQLite database"},
        {"short", "C:\\kelvo\\short.mdb", "SQLite", "is not an SQLite database"},
        {"jet", "C:\\kelvo\\old.mdb", jetHeader("Standard Jet DB"),
         "is an old Access database file; it must be converted to SQLite first"},
        {"ace", "C:\\kelvo\\old2.mdb", jetHeader("Standard ACE DB"),
         "is an old Access database file; it must be converted to SQLite first"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The missing case comes first, before writeFile has made the kelvo folder, so the parent
        // folder is absent as well.
        if (c.bytes) writeFile(c.path, *c.bytes);
        DbError e = dbErrorOf([&] { session_.open(c.path, "select * from codean "); });
        EXPECT_EQ(e.detail(), c.detail);
        EXPECT_EQ(e.file(), c.path);
        // The source appears exactly as passed, with its trailing space, hence " : " before the
        // detail.
        EXPECT_EQ(std::string(e.what()), std::string("cannot open record source: ") + c.path +
                                             ": select * from codean : " + c.detail);
        EXPECT_FALSE(e.locked());
    }
    // Opening never creates a file.
    EXPECT_FALSE(std::filesystem::exists(host("C:\\kelvo\\missing.mdb")));
}

// A FIFO would block the open for ever; each of these is refused at once, by what it is.
TEST_F(OpenTest, RefusesWhatIsNotARegularFileWithoutBlocking) {
    const struct {
        const char* name;
        const char* path;
        std::function<bool(const std::filesystem::path&)> make;  // false: cannot be made here
        const char* detail;
    } cases[] = {
        {"fifo", "C:\\kelvo\\fifo.mdb",
         [](const auto& p) { return ::mkfifo(p.c_str(), 0600) == 0; },
         "is a FIFO (named pipe), not a database file"},
        {"folder", "C:\\kelvo\\folder.mdb",
         [](const auto& p) { return std::filesystem::create_directory(p); },
         "is a folder, not a database"},
        {"socket", "C:\\kelvo\\socket.mdb",
         [](const auto& p) {
             int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
             sockaddr_un a{};
             a.sun_family = AF_UNIX;
             // snprintf bounds the copy to the fixed sun_path array and terminates it.
             std::snprintf(a.sun_path, sizeof a.sun_path, "%s", p.c_str());
             // bind creates the socket's entry in the file system. The entry outlasts the
             // descriptor, which can therefore be closed at once.
             const bool ok = ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
             ::close(fd);
             return ok;
         },
         "is a socket, not a database file"},
        {"device", "C:\\kelvo\\device.mdb",
         [](const auto& p) { return ::mknod(p.c_str(), S_IFCHR | 0600, makedev(1, 3)) == 0; },
         "is a device, not a database file"},
    };
    // The make functions create only the last part of a path, so the kelvo folder must be there
    // first; x itself is never made.
    std::filesystem::create_directories(host("C:\\kelvo\\x").parent_path());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.make(host(c.path))) {
            // An ordinary user cannot create a device node, so that case is passed over; if
            // another kind cannot be made, the test fails.
            if (std::string(c.name) == "device") continue;  // mknod needs root
            FAIL() << "cannot make " << host(c.path);
        }
        DbError e = dbErrorOf([&] { session_.open(c.path, "codean"); });
        EXPECT_EQ(e.detail(), c.detail);
        EXPECT_EQ(e.file(), c.path);
    }
}

TEST_F(OpenTest, EveryEntryPointRefusesAMissingFile) {
    const char* path = "C:\\kelvo\\missing.mdb";
    // Reading, writing and starting a transaction each reach the file by a call of their own, so
    // each must report the missing file in the same words.
    const std::pair<const char*, std::function<void()>> cases[] = {
        {"open", [&] { session_.open(path, "codean"); }},
        {"execute", [&] { session_.execute(path, "DELETE FROM codean"); }},
        {"begin", [&] { session_.begin(path); }},
    };
    for (const auto& [name, f] : cases) {
        SCOPED_TRACE(name);
        DbError e = dbErrorOf(f);
        EXPECT_EQ(e.detail(), "file not found");
        EXPECT_EQ(e.file(), path);
    }
    // SQLite's plain open would create the file; after all three calls it must still be absent.
    EXPECT_FALSE(std::filesystem::exists(host(path)));
}

TEST_F(OpenTest, AnUnmappablePathFailsAsADatabaseError) {
    // dbErrorOf catches DbError alone, so an exception of another type from the path mapping would
    // escape and fail the test.
    DbError e = dbErrorOf([&] { session_.open("", "codean"); });
    EXPECT_EQ(e.operation(), "cannot open record source");
}

TEST_F(OpenTest, EngineErrorsNameOperationFileSourceAndEngineMessage) {
    createDb("C:\\kelvo\\dati.mdb", "CREATE TABLE codean (eanare TEXT, codare INTEGER);");
    // The table exists and only the column is wrong, so the text must end in SQLite's own message
    // after operation, file and source.
    DbError column = dbErrorOf([&] {
        session_.open("C:\\kelvo\\dati.mdb", "select * from codean where eanarex = ?", {"1"});
    });
    EXPECT_EQ(std::string(column.what()),
              "cannot open record source: C:\\kelvo\\dati.mdb: select * from codean where "
              "eanarex = ?: no such column: eanarex");
    DbError table =
        dbErrorOf([&] { session_.open("C:\\kelvo\\dati.mdb", "select * from nothere"); });
    EXPECT_EQ(table.source(), "select * from nothere");
    EXPECT_NE(table.detail().find("no such table"), std::string::npos) << table.detail();
    // A bare name instead of a select is taken as a table, so it fails for the same reason as the
    // select above.
    DbError bare = dbErrorOf([&] { session_.open("C:\\kelvo\\dati.mdb", "nothere"); });
    EXPECT_NE(bare.detail().find("no such table"), std::string::npos) << bare.detail();
    // The first table exists; the missing one is named only in the join.
    DbError join = dbErrorOf([&] {
        session_.open("C:\\kelvo\\dati.mdb",
                      "select a.x from codean inner join nothere a on (a.x = codean.codare)");
    });
    EXPECT_NE(join.detail().find("no such table"), std::string::npos) << join.detail();
}

// What an operator is told: the host file, the Windows path, what is wrong and the system's
// reason; never the source text.
TEST_F(OpenTest, TheOperatorsTextNamesTheHostFileAndTheReasonWithoutTheSource) {
    createDb("C:\\kelvo\\dati.mdb", "CREATE TABLE codean (eanare TEXT, codare INTEGER);");
    std::filesystem::create_directories(host("C:\\kelvo\\folder.mdb"));
    const std::string dati = host("C:\\kelvo\\dati.mdb").string();
    const struct {
        const char* name;
        std::function<void()> fail;
        std::string text;
    } cases[] = {
        {"missing", [&] { session_.open("C:\\kelvo\\missing.mdb", "select * from codean"); },
         "cannot open record source: " + host("C:\\kelvo\\missing.mdb").string() +
             " (C:\\kelvo\\missing.mdb): file not found (No such file or directory)"},
        {"folder", [&] { session_.open("C:\\kelvo\\folder.mdb", "select * from codean"); },
         "cannot open record source: " + host("C:\\kelvo\\folder.mdb").string() +
             " (C:\\kelvo\\folder.mdb): is a folder, not a database (Is a directory)"},
        {"engine", [&] { session_.open("C:\\kelvo\\dati.mdb", "select * from nothere"); },
         "cannot open record source: " + dati +
             " (C:\\kelvo\\dati.mdb): no such table: nothere (SQLITE_ERROR, code 1)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const DbError e = dbErrorOf(c.fail);
        // The error carries the Windows path, so the caller maps it and passes the host path in.
        EXPECT_EQ(e.operatorText(host(e.file()).string()), c.text);
        // The source is left out of the operator's text only; what() still has it.
        EXPECT_NE(std::string(e.what()).find("select * from"), std::string::npos) << e.what();
    }
    // Without a host file to stand in, the Windows path alone.
    EXPECT_EQ(
        DbError("cannot read field", "C:\\a.mdb", "select 1", "qta", "wrong type").operatorText(),
        "cannot read field: C:\\a.mdb: field qta: wrong type");
}

TEST_F(OpenTest, ParametersMustMatchThePlaceholders) {
    createDb("C:\\kelvo\\dati.mdb", "CREATE TABLE codean (eanare TEXT, codare INTEGER);");
    // SQLite reads an unbound placeholder as NULL, and the comparison would quietly match no row.
    // The count is checked instead: one ? and no value.
    DbError e = dbErrorOf(
        [&] { session_.open("C:\\kelvo\\dati.mdb", "select * from codean where codare = ?"); });
    EXPECT_EQ(e.detail(), "0 parameters given where the statement takes 1");
}

TEST_F(OpenTest, CreateDatabaseMakesFoldersAndRefusesAnExistingFile) {
    // A host path beside the C folder, with two levels that do not exist yet. It lies under root_,
    // so the fixture's destructor removes it.
    auto file = root_ / "X" / "deep" / "folder" / "new.mdb";
    Session::createDatabase(file, "CREATE TABLE t (a INTEGER);");
    EXPECT_TRUE(std::filesystem::exists(file));
    // The second script is valid by itself, so the existing file is the only reason to refuse it.
    DbError e = dbErrorOf([&] { Session::createDatabase(file, "CREATE TABLE u (a INTEGER);"); });
    EXPECT_EQ(e.detail(), "the file exists");
    // A script that fails leaves no file behind.
    auto bad = root_ / "X" / "bad.mdb";
    // The first statement succeeds before the second fails, so there is partial work to clear
    // away. The returned error is not needed: dbErrorOf already fails the test when none is
    // raised.
    dbErrorOf([&] { Session::createDatabase(bad, "CREATE TABLE t (a INTEGER); NOT SQL;"); });
    EXPECT_FALSE(std::filesystem::exists(bad));
}

}  // namespace
}  // namespace qor3::db::testing
