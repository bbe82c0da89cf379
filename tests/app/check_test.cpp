// qor3 --check on small stores: a sound store passes, each kind of damage is named on the
// line of the database or register it concerns, and no file is written.

#include "app/check.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <sstream>

#include "fixtures/test_context.h"

namespace qor3::app {
namespace {

namespace fs = std::filesystem;
using testing::FakeIcmp;
using testing::TempStore;
using testing::TestContext;

// Binary mode and a string stream keep each byte, NUL included. A file that cannot be opened gives
// an empty text.
std::string bytesOf(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Every file of the store with its content, the log folder left out.
std::map<std::string, std::string> filesOf(const fs::path& root) {
    std::map<std::string, std::string> files;
    // Two such maps differ when a file was added, removed or changed. Changed permissions and
    // empty folders do not show.
    for (const auto& e : fs::recursive_directory_iterator(root))
        if (e.is_regular_file() && e.path().parent_path().filename() != "bkp")
            files[e.path().string()] = bytesOf(e.path());
    return files;
}

// The first line of the subject, or nullptr. The pointer leads into the caller's vector, so that
// vector must be kept in a variable for as long as the line is used.
const CheckLine* lineOf(const std::vector<CheckLine>& lines, const std::string& subject) {
    for (const CheckLine& l : lines)
        if (l.subject == subject) return &l;
    return nullptr;
}

// A store with two registers, built anew for each object, so that the damage of one case cannot
// reach the next.
struct CheckStore : TestContext {
    CheckStore() : TestContext(2) {}
    std::vector<CheckLine> run() { return checkStore(*ctx); }
};

TEST(Check, SoundStoreIsAllWellAndNothingIsWritten) {
    CheckStore t;
    // Taken once the store is built, so that only what the check itself writes could make a
    // difference.
    const auto before = filesOf(t.store.root());
    std::ostringstream out;
    EXPECT_EQ(runCheck(*t.ctx, out), 0) << out.str();
    EXPECT_NE(out.str().find("all is well"), std::string::npos) << out.str();
    for (const char* subject : {"company", "main", "sales", "loyalty", "register 1", "register 2"})
        EXPECT_NE(out.str().find(subject), std::string::npos) << subject;
    EXPECT_EQ(filesOf(t.store.root()), before);
}

// Every file under the root, the log folder included, with its bytes and modification time.
struct FileState {
    std::string bytes;
    fs::file_time_type modified;
    bool operator==(const FileState&) const = default;
};
std::map<std::string, FileState> everyFileOf(const fs::path& root) {
    std::map<std::string, FileState> files;
    for (const auto& e : fs::recursive_directory_iterator(root))
        if (e.is_regular_file())
            files[e.path().string()] = {bytesOf(e.path()), fs::last_write_time(e.path())};
    return files;
}

// A connection of another program on a database file, outside the session under test.
class OtherProgram {
  public:
    explicit OtherProgram(const fs::path& file) {
        EXPECT_EQ(sqlite3_open(file.c_str(), &db_), SQLITE_OK) << file;
    }
    ~OtherProgram() { sqlite3_close(db_); }
    OtherProgram(const OtherProgram&) = delete;
    OtherProgram& operator=(const OtherProgram&) = delete;
    void exec(const std::string& sql) {
        char* error = nullptr;
        EXPECT_EQ(sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK)
            << sql << ": " << (error ? error : "");
        sqlite3_free(error);
    }
    // The first column of the first row, as text.
    std::string text(const std::string& sql) {
        sqlite3_stmt* st = nullptr;
        std::string out;
        if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &st, nullptr) == SQLITE_OK &&
            sqlite3_step(st) == SQLITE_ROW)
            out = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
        sqlite3_finalize(st);
        return out;
    }

  private:
    sqlite3* db_ = nullptr;
};

// --check changes no file: not the databases, not their journal mode, not a write-ahead
// log or its index, for a store in rollback-journal mode and for one whose register and
// sales files are in WAL mode, with or without a program that has written to the WAL and
// keeps it open.
TEST(Check, ChangesNoFileWhateverTheJournalMode) {
    const struct {
        const char* name;
        bool wal;
        bool liveWriter;
    } cases[] = {
        {"rollback journal", false, false},
        {"WAL, nothing open", true, false},
        {"WAL, a writer keeps its log open", true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CheckStore t;
        const std::vector<std::string> walFiles = {TempStore::registerPath(1),
                                                   TempStore::registerPath(2), TestContext::kSales};
        std::vector<std::unique_ptr<OtherProgram>> writers;
        for (const std::string& path : walFiles) {
            if (!c.wal) continue;
            const fs::path host = t.store.paths().toHost(path);
            {
                OtherProgram w(host);
                w.exec("PRAGMA journal_mode=WAL");
            }
            if (!c.liveWriter) continue;
            writers.push_back(std::make_unique<OtherProgram>(host));
            writers.back()->exec("PRAGMA wal_autocheckpoint=0");
            writers.back()->exec(path == TestContext::kSales
                                     ? "insert into vente (anno, numero) values (2025, 99)"
                                     : "insert into Semafori (Flag1) values (0)");
        }
        const auto before = everyFileOf(t.store.root());
        if (c.liveWriter) {
            for (const auto& [file, state] : before) {
                if (file.ends_with("-wal")) {
                    EXPECT_FALSE(state.bytes.empty()) << file;
                }
            }
        }
        std::ostringstream out;
        EXPECT_EQ(runCheck(*t.ctx, out), 0) << out.str();
        const auto after = everyFileOf(t.store.root());
        EXPECT_EQ(after.size(), before.size());
        for (const auto& [file, state] : before) {
            SCOPED_TRACE(file);
            ASSERT_EQ(after.count(file), 1u) << "gone";
            // The WAL index is shared memory that readers take their read marks in: its
            // bytes may change, the file stays.
            if (file.ends_with("-shm")) continue;
            EXPECT_TRUE(after.at(file) == state) << "changed";
        }
        for (const auto& [file, state] : after) EXPECT_EQ(before.count(file), 1u) << file;
        writers.clear();
        for (const std::string& path : walFiles)
            EXPECT_EQ(OtherProgram(t.store.paths().toHost(path)).text("PRAGMA journal_mode"),
                      c.wal ? "wal" : "delete")
                << path;
    }
}

// One way to spoil a sound store and where the check must report it. spoil gets the context of its
// own case, so the table can be built before any store exists.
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
         "register 1", "does not answer: host \"127.0.0.1\": no echo reply within 200 ms"},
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

// A line of `subject` whose detail holds `detail`, or nullptr.
const CheckLine* lineWith(const std::vector<CheckLine>& lines, const std::string& subject,
                          const std::string& detail) {
    // Lines of the subject with another detail are passed over, where lineOf would stop at the
    // first. This lets a subject have several lines. The pointer leads into the caller's vector
    // here too.
    for (const CheckLine& l : lines)
        if (l.subject == subject && l.detail.find(detail) != std::string::npos) return &l;
    return nullptr;
}

// Always register 1, so the cases with waiting records expect their report under "register 1" and
// "della cassa 1".
void insertRegisterRow(TestContext& t, const char* table, testing::Row row) {
    t.store.insert(TempStore::registerPath(1), table, row);
}

// What would fail in a cycle is found beforehand: the log folder, files this user cannot
// write, a register without its cash folder, a loader that cannot be run, and every waiting
// record holding a value its field cannot take, named as the cycle's log line names it.
// Registers are still checked when the main database has a problem. Nothing is written.
TEST(Check, FindsWhatAcycleWouldFailOn) {
    // The effective user id counts, as it decides file access.
    const bool root = ::geteuid() == 0;  // root writes through any permission bits
    // The store is a parameter, not a capture, because each case has a store of its own.
    const auto hostOf = [](TestContext& t, const char* path) {
        return t.store.paths().toHost(path);
    };
    // needsPermissions marks the cases that only work when permission bits hold the user back; the
    // loop leaves them out for root.
    const struct {
        const char* name;
        bool needsPermissions;
        std::function<void(TestContext&)> spoil;
        const char* subject;
        const char* detail;
    } cases[] = {
        {"log folder missing", false,
         [&](TestContext& t) { fs::remove_all(hostOf(t, "C:\\kelvo\\bkp")); }, "log",
         "folder not found"},
        {"log folder read-only", true,
         [&](TestContext& t) {
             // Read and execute rights stay, because filesOf still has to walk through this
             // folder; only writing is taken away.
             fs::permissions(hostOf(t, "C:\\kelvo\\bkp"),
                             fs::perms::owner_read | fs::perms::owner_exec);
         },
         "log", "not writable"},
        {"sales database read-only", true,
         [&](TestContext& t) {
             // The owner may still read, so the snapshots before and after can take in the file's
             // content.
             fs::permissions(hostOf(t, "C:\\kelvo\\vendite.mdb"), fs::perms::owner_read);
         },
         "sales", "not writable"},
        {"register cash folder missing", false,
         [](TestContext& t) {
             // The flag file's parent is the cash folder. It goes as a whole while the register's
             // database stays, so the report must concern the folder alone.
             fs::remove_all(t.store.paths().toHost(TempStore::flagFilePath(2)).parent_path());
         },
         "register 2", "cash folder \\\\127.0.0.2\\cash not found"},
        {"article loader not executable", false,
         [&](TestContext& t) {
             t.store.writeFile("C:\\kelvo\\qor_art.exe", "#!/bin/sh\n");
             // With no execute bit set at all, even root may not run the file, so this case needs
             // no permission mark.
             fs::permissions(hostOf(t, "C:\\kelvo\\qor_art.exe"),
                             fs::perms::owner_read | fs::perms::owner_write);
         },
         "loaders", "qor_art.exe is not executable"},
        {"main without a listi01 field", false,
         [](TestContext& t) {
             // Only one field goes and the table stays, so the detail has to name the field, as
             // listi01.note.
             t.store.exec("C:\\kelvo\\dati.mdb", "alter table listi01 drop column note");
         },
         "main", "listi01.note"},
        {"receipt line with a comma in its price", false,
         [](TestContext& t) {
             // The price is the text "1,50", and numberOfText stops at its comma. The line
             // expected below is put together from bnumer 7, bns 2 and numcassa 1, followed by the
             // field's name and value.
             insertRegisterRow(t, "movimenti",
                               {{"bflag3", "S"},
                                {"aggiornogiacenza", "N"},
                                {"bdator", "2025-03-10"},
                                {"bnumer", 7},
                                {"bora", "10:00:00"},
                                {"bns", 2},
                                {"eanrig", "8000000000017"},
                                {"descrizione", "X"},
                                {"quantita", 1.0},
                                {"prezzo", "1,50"},
                                {"totrig", 1.5},
                                {"tiporecord", 1},
                                {"numcassa", 1}});
         },
         "register 1",
         "Scontrino 7 riga 2 della cassa 1 non importato: prezzo \"1,50\" is not a number"},
        {"invoice with a fractional year", false,
         [](TestContext& t) {
             // anno is a real number with a fraction, so it is a number but not a whole one. The
             // expected line still identifies the invoice by it: numero 9, anno 2025.5, codtipdoc
             // FT.
             insertRegisterRow(
                 t, "fatte",
                 {{"fl1ts", "F"}, {"anno", 2025.5}, {"numero", 9}, {"codtipdoc", "FT"}});
         },
         "register 1",
         "- Fattura 9/2025.5 FT della cassa 1 non importata: anno 2025.5 is not a whole number"},
        {"barcode with an empty price", false,
         [](TestContext& t) {
             // The barcode goes in as a text and is expected in quotes, while the receipt and
             // invoice numbers, inserted as integers, stand bare.
             insertRegisterRow(t, "codean",
                               {{"eanare", "8000000000017"}, {"przpub", ""}, {"flagagg", "A"}});
         },
         "register 1",
         "- Barcode \"8000000000017\" della cassa 1 non importato: przpub \"\" is not a number"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Root would pass the read-only cases without any report, so they are skipped before a
        // store is built.
        if (c.needsPermissions && root) continue;
        CheckStore t;
        c.spoil(t);
        // After spoil, for the same reason as in the test above.
        const auto before = filesOf(t.store.root());
        const std::vector<CheckLine> lines = t.run();
        const CheckLine* l = lineWith(lines, c.subject, c.detail);
        // The message is built only when the assertion fails; it lists every line the check gave,
        // so that a changed wording is easy to find.
        ASSERT_NE(l, nullptr) << [&] {
            std::string all;
            for (const CheckLine& x : lines) all += x.subject + ": " + x.detail + "\n";
            return all;
        }();
        // The text alone is not enough: the line must also count as a problem.
        EXPECT_FALSE(l->ok);
        // The registers are checked whatever else is wrong.
        EXPECT_NE(lineWith(lines, "register 1", "host answers"), nullptr);
        EXPECT_NE(lineWith(lines, "register 2", "host answers"), nullptr);
        // Files in the log folder are outside this comparison, since filesOf leaves out bkp.
        EXPECT_EQ(filesOf(t.store.root()), before);
    }
}

}  // namespace
}  // namespace qor3::app

namespace qor3::app {
namespace {

// The report keeps one line per item when the store's data holds line ends and a terminal's
// escape codes (a receipt line's number, an invoice's type, a register's path): each shows
// escaped on its item's line.
TEST(Check, DataWithLineEndsStaysOnItsLine) {
    CheckStore t;
    const std::string fake = "  ok       register 9";
    insertRegisterRow(t, "movimenti",
                      {{"bflag3", "S"},
                       {"aggiornogiacenza", "N"},
                       {"bdator", "2025-03-10"},
                       {"bnumer", "77\r\n" + fake + "\r\n"},
                       {"bora", "10:00:00"},
                       {"bns", 2},
                       {"eanrig", "8000000000017"},
                       {"quantita", 1.0},
                       {"prezzo", 1.5},
                       {"totrig", 1.5},
                       {"tiporecord", 1},
                       {"numcassa", 1}});
    insertRegisterRow(
        t, "fatte",
        {{"fl1ts", "F"}, {"anno", 2025.5}, {"numero", 9}, {"codtipdoc", "F\x1b[2J\r\n" + fake}});
    t.store.exec(TestContext::kMain, "update casse set percorsoint = ? where numero = 2",
                 {values::Value("\\\\127.0.0.2\\cassa\x1b[31m\r\n" + fake + "\\cassa.mdb")});
    std::ostringstream out;
    EXPECT_EQ(runCheck(*t.ctx, out), 1);
    std::istringstream in(out.str());
    int items = 0;
    for (std::string l; std::getline(in, l);) {
        SCOPED_TRACE(l);
        EXPECT_TRUE(l.starts_with("qor3 --check: ") || l.starts_with("  ok       ") ||
                    l.starts_with("  PROBLEM  "));
        EXPECT_FALSE(l.find("  ok       register 9") == 0);
        EXPECT_TRUE(std::none_of(l.begin(), l.end(), [](char c) {
            return static_cast<unsigned char>(c) < 0x20 || c == 0x7F;
        }));
        items += l.find("\\r\\n" + fake) != std::string::npos ? 1 : 0;
    }
    EXPECT_EQ(items, 3) << out.str();  // the line, the invoice, register 2's path
}

// Run as a user that may not send the ping, the check says plainly when that is all that
// stands between it and "all is well", and how to run it with the service's capability.
TEST(Check, OnlyThePingMissingIsSaidAsSuch) {
    const struct {
        const char* name;
        bool alsoBroken;  // a second problem besides the ping
    } cases[] = {{"only the ping", false}, {"the ping and a missing register", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CheckStore t;
        t.icmp.refused = "This user may not send ICMP echo requests";
        if (c.alsoBroken) fs::remove(t.store.paths().toHost(TempStore::registerPath(2)));
        std::ostringstream out;
        EXPECT_EQ(runCheck(*t.ctx, out), 1);
        const std::string text = out.str();
        const std::vector<CheckLine> lines = checkStore(*t.ctx);
        const CheckLine* reg = lineOf(lines, "register 1");
        ASSERT_NE(reg, nullptr);
        EXPECT_NE(reg->detail.find("does not answer: host \"127.0.0.1\": this user may not send "
                                   "ICMP echo requests (ping)"),
                  std::string::npos)
            << reg->detail;
        const bool plain = text.find(
                               "qor3 --check: all is well but for the ping: this user may "
                               "not send ICMP echo requests") != std::string::npos;
        EXPECT_EQ(plain, !c.alsoBroken) << text;
        EXPECT_EQ(text.find("--ambient-caps=+net_raw") != std::string::npos, !c.alsoBroken);
        EXPECT_EQ(text.find("-p AmbientCapabilities=CAP_NET_RAW") != std::string::npos,
                  !c.alsoBroken);
        if (c.alsoBroken) {
            EXPECT_NE(text.find("qor3 --check: 3 problems"), std::string::npos) << text;
        }
    }
}

}  // namespace
}  // namespace qor3::app
