/*
 * Checks whether a run could work with this store and prints one line per finding, reading the
 * databases through read-only sessions. runCheck calls checkStore, which builds a second Context
 * on such a session and passes it through the log folder, the configuration, the loaders and the
 * ICMP probe. checkConfiguration is the long step: the company database gives the path of the main
 * one, the main one gives the number of registers and their paths, so a failure early in that
 * chain ends it. The helpers report by filling a CheckLine, mostly starting with ok false and
 * turning exceptions into its detail text. Settings and run state found on the way are copied back
 * to the caller's Context.
 */
#include "app/check.h"

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <exception>
#include <filesystem>
#include <iomanip>
#include <optional>
#include <ostream>

#include "app/data_folder.h"
#include "app/folder_usage.h"
#include "app/register_report.h"
#include "db/session.h"
#include "platform/paths.h"
#include "registers/error_log.h"
#include "registers/registers.h"
#include "schema/catalogue.h"
#include "stages/articles/new_article_record.h"
#include "stages/invoices/invoice_records.h"
#include "stages/receipts/receipt_line.h"
#include "stages/sales/day_flag.h"
#include "values/numeric.h"
#include "values/text.h"

namespace qor3::app {
namespace {

using values::Value;

using schema::DatabaseKind;
using schema::layoutOf;
using schema::TableLayout;

using values::lowerAscii;

// Puts the separator before a part only once out holds text, so {"a", "b"} with ", " gives "a, b"
// and an empty list gives "". Empty parts at the front therefore get no separator after them.
std::string joined(const std::vector<std::string>& parts, const char* separator) {
    std::string out;
    for (const std::string& p : parts) out += (out.empty() ? "" : separator) + p;
    return out;
}

// What keeps this user from writing a database file: the file itself, and its folder, where
// the engine writes the rollback journal beside it. "" when both are writable.
std::string notWritable(const std::filesystem::path& file) {
    // access() judges by the real user id and leaves its reason in errno, which is put into words
    // in the same statement, before another call can change it.
    if (::access(file.c_str(), W_OK) != 0)
        return std::string("not writable by this user: ") + std::strerror(errno);
    const std::filesystem::path folder = file.parent_path();
    // Creating a file in a folder takes both write and search permission, hence the two flags
    // together. A writable database in a folder lacking either is still reported.
    if (::access(folder.c_str(), W_OK | X_OK) != 0)
        return "its folder " + folder.string() +
               " is not writable by this user (the journal is written there): " +
               std::strerror(errno);
    return "";
}

// The host path of a Windows path, absolute, or "" when it cannot be mapped.
std::filesystem::path hostOf(Context& ctx, const std::string& windowsPath) {
    // A mapping that throws becomes an empty path, so callers test host.empty() before they ask
    // the file system about it or quote it in a message.
    try {
        return std::filesystem::absolute(ctx.platform.files.hostPath(windowsPath))
            .lexically_normal();
    } catch (const std::exception&) {
        return {};
    }
}

// Whether the database at `path` holds the layout of `kind`: the line says so after `opened`.
void checkLayout(db::Session& session, const std::string& path, DatabaseKind kind,
                 const std::string& opened, CheckLine& line, bool* complete) {
    // Collects everything that is missing instead of stopping at the first gap, so one check names
    // it all. The caller passes line with ok false; it becomes true here only when nothing is
    // missing, and complete is likewise only ever set to true, never reset.
    std::vector<std::string> missing;
    const std::vector<TableLayout>& layout = layoutOf(kind);
    for (const TableLayout& t : layout) {
        const std::vector<db::Column> present = session.columns(path, t.table);
        // No columns is taken as no table: the table is named once and its fields are skipped,
        // which would otherwise each be listed too.
        if (present.empty()) {
            missing.push_back("table " + t.table);
            continue;
        }
        for (const std::string& f : t.fields)
            if (std::none_of(present.begin(), present.end(), [&](const db::Column& p) {
                    return values::equalsNoCaseAscii(p.name, f);
                }))
                missing.push_back(t.table + "." + f);
    }
    // Closing comes before the verdict: should it throw, line.ok and complete are still false and
    // the caller's catch writes the detail.
    session.closeAll();
    if (missing.empty()) {
        line.ok = true;
        if (complete) *complete = true;
        line.detail = opened + std::to_string(layout.size()) +
                      (layout.size() == 1 ? " table" : " tables") + " with all their fields";
    } else {
        line.detail = opened + "missing " + joined(missing, ", ");
    }
}

// A back-office database on the server: its schema opens and holds the layout of `kind`.
CheckLine checkOnServer(Context& ctx, std::string subject, const std::string& path,
                        DatabaseKind kind) {
    // The line starts as a problem, with ok false, and only checkLayout can turn it. An exception
    // on the way leaves it false and replaces the detail with the reason.
    CheckLine line{std::move(subject), path, false, ""};
    const std::string opened = "on the server " + ctx.db.backOfficeServerName() + ": opens, ";
    try {
        db::Session session(ctx.platform.paths, db::Access::ReadOnly);
        // A new session knows nothing of the back office, so the three paths and then the server
        // connection are handed over from ctx before checkLayout opens anything on it.
        session.setBackOffice(ctx.settings.mainDbPath, ctx.settings.salesDbPath,
                              ctx.settings.loyaltyDbPath);
        session.setBackOfficeServer(ctx.db.backOfficeServer(), ctx.db.backOfficeServerName());
        checkLayout(session, path, kind, opened, line, nullptr);
    } catch (const std::exception& e) {
        line.detail = "on the server " + ctx.db.backOfficeServerName() +
                      ": does not open: " + operatorText(ctx.platform.paths, e);
    }
    return line;
}

// The server's settings that a run needs: a commit it confirms is on disk.
CheckLine serverLine(Context& ctx) {
    CheckLine line{"server", "", false, ""};
    try {
        // The query returns only the settings that are off, so no rows is the good result. Just
        // the value "off" counts: synchronous_commit set to "local", for example, gives no row and
        // passes.
        std::vector<std::string> off;
        for (db::Recordset rs =
                 ctx.db.open(ctx.settings.mainDbPath,
                             "SELECT name FROM pg_catalog.pg_settings WHERE name IN ('fsync', "
                             "'synchronous_commit') AND setting = 'off' ORDER BY name");
             !rs.eof(); rs.moveNext())
            off.push_back(rs.field("name").toText());
        line.ok = off.empty();
        line.detail = ctx.db.backOfficeServerName() +
                      (off.empty() ? ": fsync and synchronous_commit on"
                                   : ": " + joined(off, ", ") + " off: qor3 would not run on it");
    } catch (const std::exception& e) {
        line.detail = ctx.db.backOfficeServerName() +
                      ": does not answer: " + operatorText(ctx.platform.paths, e);
    }
    return line;
}

// Whether the file at `path` is there, opens, and holds the layout of `kind`. Each file is
// opened on a session of its own, so that one file's trouble says nothing about another's.
// `written`: the program writes the file, so it must be writable. `complete` (when given)
// tells whether the file opened with all its tables and fields.
CheckLine checkDatabase(Context& ctx, std::string subject, const std::string& path,
                        DatabaseKind kind, bool written, bool* complete = nullptr) {
    // Cleared before the early returns below, so a caller never reads a stale true for a file that
    // has no path or was not found.
    if (complete) *complete = false;
    CheckLine line{std::move(subject), path, false, ""};
    if (path.empty()) {
        line.detail = "no path";
        return line;
    }
    // Something that is not a file (a folder, say) is left to the opening to name.
    const std::filesystem::path host = hostOf(ctx, path);
    std::error_code ec;
    // symlink_status does not follow links, so a link whose target is gone still counts as
    // present. Like a folder, it goes on to the opening, whose error says more than "not found"
    // would.
    if (!ctx.platform.files.fileExists(path) &&
        (host.empty() || !std::filesystem::exists(std::filesystem::symlink_status(host, ec)))) {
        line.detail = "not found" + (host.empty() ? "" : " (" + host.string() + ")");
        return line;
    }
    try {
        db::Session session(ctx.platform.paths, db::Access::ReadOnly);
        checkLayout(session, path, kind, "found, opens, ", line, complete);
        if (written) {
            // Write access is looked at only after the layout, and a failure here clears line.ok
            // but leaves complete as it was. A register file that is whole but not writable can
            // thus still have its waiting records read by checkConfiguration.
            const std::string why = notWritable(ctx.platform.paths.toHost(path));
            if (!why.empty()) {
                line.ok = false;
                line.detail += "; " + why;
            }
        }
    } catch (const std::exception& e) {
        line.detail = "found, does not open: " + operatorText(ctx.platform.paths, e);
    }
    return line;
}

// The run log's folder: there, and writable by this user.
CheckLine logFolderLine(Context& ctx) {
    const std::string folder = "C:\\kelvo\\bkp";
    CheckLine line{"log", folder, false, ""};
    const std::filesystem::path host = hostOf(ctx, folder);
    std::error_code ec;
    // is_directory is given an error code, so a folder that cannot be examined yields false and is
    // reported as not found instead of throwing.
    if (host.empty() || !std::filesystem::is_directory(host, ec)) {
        line.detail = "folder not found" + (host.empty() ? "" : " (" + host.string() + ")");
        return line;
    }
    if (::access(host.c_str(), W_OK | X_OK) != 0) {
        line.detail =
            "folder not writable by this user (" + host.string() + "): " + std::strerror(errno);
        // The folder's usage is added in the failing case as well as the good one; only a folder
        // that was not found goes without it.
        line.detail += "; " + folderUsage(host);
        return line;
    }
    line.ok = true;
    line.detail = "folder found, writable; " + folderUsage(host);
    return line;
}

// The loaders that are there must be executable; a missing one is only not started.
CheckLine loadersLine(Context& ctx) {
    // Unlike most lines this one starts with ok true. A missing loader leaves it so; only one that
    // is present without being executable clears it. With qor_art.exe absent and qor_cli2.exe
    // executable, the line is ok and reads "qor_art.exe not there (not started), qor_cli2.exe
    // executable".
    CheckLine line{"loaders", "c:\\kelvo", true, ""};
    std::vector<std::string> found;
    for (const char* name : {"qor_art.exe", "qor_cli2.exe"}) {
        const std::string path = std::string("c:\\kelvo\\") + name;
        if (!ctx.platform.files.fileExists(path)) {
            found.push_back(std::string(name) + " not there (not started)");
            continue;
        }
        if (!ctx.platform.files.isExecutable(path)) {
            const std::filesystem::path host = hostOf(ctx, path);
            line.ok = false;
            found.push_back(std::string(name) + " is not executable by this user (" +
                            host.string() + ")");
        } else {
            found.push_back(std::string(name) + " executable");
        }
    }
    line.detail = joined(found, ", ");
    return line;
}

// The folder where the register leaves its day flag file must be there.
std::string cashFolderProblem(Context& ctx, const std::string& registerPath) {
    // Returns the problem as text, or "" when the folder is there, so the caller can append it to
    // the register's line. The folder is derived from the register's path alone; no database is
    // opened for it.
    const std::optional<std::string> cash = dayFlagFolder(registerPath);
    if (!cash) return "the path has fewer than four pieces: no cash folder";
    const std::filesystem::path host = hostOf(ctx, *cash);
    std::error_code ec;
    if (host.empty() || !std::filesystem::is_directory(host, ec))
        return "cash folder " + *cash + " not found" +
               (host.empty() ? "" : " (" + host.string() + ")");
    return "";
}

// Every waiting record of the register holding a value its field cannot take, as the log
// line that the cycle would write for it. Reads only.
std::vector<std::string> refusedRecords(Context& ctx, std::int16_t i, const std::string& path) {
    // Goes through waiting barcodes, then invoices, then receipt lines, using the record readers
    // and checks of the import stages. A query that fails leaves by exception and takes the
    // messages gathered so far with it; the caller then writes a single "cannot read" line
    // instead.
    std::vector<std::string> out;
    db::Session session(ctx.platform.paths, db::Access::ReadOnly);
    for (db::Recordset r = session.open(path, "select * from codean where flagagg= 'A'"); !r.eof();
         r.moveNext()) {
        const RegisterBarcode b = RegisterBarcode::read(r);
        if (const std::optional<std::string> why = barcodeProblem(b))
            out.push_back(refusedBarcodeMessage(b, i, *why));
    }
    for (db::Recordset f = session.open(path, "select * from fatte WHERE  fl1ts = 'F' "); !f.eof();
         f.moveNext()) {
        // The try sits inside the loop so that one bad invoice does not hide those after it. Only
        // ValueError means a refused value; other exceptions, such as a failed read, pass on to
        // the caller.
        try {
            const InvoiceKey key = readInvoiceKey(f);
            db::Recordset lines = session.open(
                path,
                "select * from fatmo where bnumer = ? and bannoc = ? and codtipdoc = ? "
                "order by {rowkey}",
                {key.numero, Value(key.year), Value(key.documentType)});
            checkLineNumbers(lines);
        } catch (const values::ValueError& e) {
            // The message is built from the record f and not from the key, because reading the key
            // may be the very step that failed.
            out.push_back(refusedInvoiceMessage(f, i, e.what()));
        }
    }
    for (db::Recordset m = session.open(path, kWaitingReceiptLines); !m.eof(); m.moveNext()) {
        const ReceiptLine line = ReceiptLine::read(m);
        std::string why;
        if (!checkReceiptLine(line, why)) out.push_back(notImportedMessage(line, i, why));
    }
    session.closeAll();
    return out;
}

CheckLine probeLine(Context& ctx) {
    // An empty refusal means the probe is permitted, so the line starts as good. A refusal marks
    // it pingOnly, which lets runCheck tell a user without ping rights from a store with real
    // problems.
    CheckLine line{"ICMP probe", "", true, "permitted"};
    const std::string why = ctx.platform.icmp.refusal();
    if (!why.empty()) {
        line.ok = false;
        line.pingOnly = true;
        line.detail = why;
    }
    return line;
}

// A path as one shell word.
std::string shellWord(const std::string& s) {
    // Words made only of the listed characters stay bare for easy reading. An empty word must be
    // quoted, or it would vanish from the command line.
    if (!s.empty() && s.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                          "0123456789/._-+=:,@") == std::string::npos)
        return s;
    std::string out = "'";
    // Inside single quotes a shell takes everything literally except the quote itself, so each one
    // closes the quoting, adds an escaped quote and opens it again: it's becomes 'it'\''s'.
    for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// How to run this check again as this user with the ping capability the service's unit
// grants (CAP_NET_RAW), from root.
std::string withPingCapability(Context& ctx) {
    // User and group fall back to their numeric ids when the system has no name for them, so a
    // command can still be printed.
    const passwd* pw = ::getpwuid(::geteuid());
    const std::string user = pw != nullptr ? pw->pw_name : std::to_string(::geteuid());
    const group* gr = ::getgrgid(pw != nullptr ? pw->pw_gid : ::getegid());
    const std::string groupName = gr != nullptr ? gr->gr_name : std::to_string(::getegid());
    std::error_code ec;
    // The link gives the full path of the running program, so the printed command does not depend
    // on the search path or on how this process was started. If it cannot be read, the bare name
    // is used.
    std::string exe = std::filesystem::read_symlink("/proc/self/exe", ec).string();
    if (ec || exe.empty()) exe = "qor3";
    const std::string cwd = shellWord(ctx.platform.paths.workingDir().string());
    const std::string command =
        shellWord(exe) + " --root " + shellWord(ctx.platform.paths.root().string()) + " --check";
    return "  cd " + cwd + " && setpriv --reuid=" + user + " --regid=" + groupName +
           " --init-groups --inh-caps=+net_raw --ambient-caps=+net_raw -- " + command +
           "\n  or: systemd-run --pipe --wait --quiet -p User=" + user +
           " -p AmbientCapabilities=CAP_NET_RAW -p WorkingDirectory=" + cwd + " " + command + "\n";
}

// Reads the company and main settings as start-up does; a line for each database and
// register. Returns early (with a line saying why) where start-up would end.
void checkConfiguration(Context& ctx, std::vector<CheckLine>& lines) {
    // Fills ctx.settings and ctx.run as it goes, and later steps read them: the company code and
    // drive lead to the company database, that to the back-office paths, those to the register
    // count. Keep this order; after an early return the later settings hold whatever they held
    // before.
    RunSettings& settings = ctx.settings;
    settings.companyCode = 1;
    settings.driveFolder = ctx.platform.paths.currentDrive();
    const std::string companyDb = settings.driveFolder + ":\\vask\\kelvo.mdb";
    lines.push_back(checkDatabase(ctx, "company", companyDb, DatabaseKind::Company, false));
    if (!lines.back().ok) return;

    // What start-up needs of the company records is reported on the company's line.
    auto companyProblem = [&lines](const std::string& why) {
        // Changes the last line in the list, which is the company's only until the next push_back.
        // Call it before any other line is added.
        lines.back().ok = false;
        lines.back().detail += "; " + why;
    };
    std::string database;
    try {
        // If several records share the code, the first in row order is taken. The inizio query
        // asks only whether a record exists; its content is not read here.
        const std::optional<db::Row> var = ctx.db.queryOne(
            companyDb, "select * from società where codute = ? order by {rowkey} limit 1",
            {Value(settings.companyCode)});
        const bool inizio = ctx.db
                                .queryValue(companyDb, "select 1 from inizio where codute = ?",
                                            {Value(settings.companyCode)})
                                .has_value();
        if (!var || !inizio) {
            companyProblem(!var ? "no società record with codute 1"
                                : "no inizio record with codute 1");
            return;
        }
        // Null is tested before the conversion to text so that it gets a message of its own.
        const Value field = var->field("database");
        if (field.isNull()) {
            companyProblem("società.database is Null");
            return;
        }
        database = field.toText("società.database");
    } catch (const std::exception& e) {
        companyProblem(operatorText(ctx.platform.paths, e));
        return;
    }

    // No value and an empty value differ: without a value the database name was not recognised and
    // the check ends, while an empty folder stands for the default one on the current drive.
    const std::optional<std::string> dataFolder = dataFolderOfDatabase(database);
    if (!dataFolder) {
        lines.push_back({"main", database, false,
                         "società.database names no dati.mdb among its first 11 parts"});
        return;
    }
    // With driveFolder "C" and an empty data folder this gives C:\kelvo\, and the sales database
    // becomes C:\kelvo\vendite.mdb. The file names are appended directly, so the folder has to end
    // in a backslash.
    const std::string folder =
        dataFolder->empty() ? settings.driveFolder + ":\\kelvo\\" : *dataFolder;
    settings.mainDbPath = upperAscii(database);
    settings.salesDbPath = folder + "vendite.mdb";
    settings.loyaltyDbPath = folder + "fidel.mdb";
    // The session must know the three paths before anything below queries the main database
    // through ctx.db or asks which kind of back office it has.
    ctx.db.setBackOffice(settings.mainDbPath, settings.salesDbPath, settings.loyaltyDbPath);
    // With a server there are no back-office files to find or test for write access, so the
    // server's own settings and the layouts are checked. Otherwise each file must exist, open and
    // be writable.
    if (ctx.db.backOfficeServer()) {
        lines.push_back(serverLine(ctx));
        lines.push_back(checkOnServer(ctx, "main", settings.mainDbPath, DatabaseKind::Main));
        lines.push_back(checkOnServer(ctx, "sales", settings.salesDbPath, DatabaseKind::Sales));
        lines.push_back(
            checkOnServer(ctx, "loyalty", settings.loyaltyDbPath, DatabaseKind::Loyalty));
    } else {
        lines.push_back(checkDatabase(ctx, "main", settings.mainDbPath, DatabaseKind::Main, true));
        lines.push_back(
            checkDatabase(ctx, "sales", settings.salesDbPath, DatabaseKind::Sales, true));
        lines.push_back(
            checkDatabase(ctx, "loyalty", settings.loyaltyDbPath, DatabaseKind::Loyalty, true));
    }
    // A main database with a problem (a field missing, a file not writable) may still give the
    // registers: they are checked as far as it can be read.

    try {
        const std::optional<db::Row> var =
            ctx.db.queryOne(settings.mainDbPath,
                            "select * from utenti where codutente = ? order by {rowkey} limit 1",
                            {Value(settings.companyCode)});
        // Reset first, so that a missing utenti record or a Null nrpos counts as zero registers
        // and is reported below, not replaced by an older count.
        settings.registerCount = 0;
        if (var && !var->field("nrpos").isNull())
            settings.registerCount = values::toInt32(var->field("nrpos"), "utenti.nrpos");
    } catch (const std::exception& e) {
        lines.push_back(
            {"registers", settings.mainDbPath, false, operatorText(ctx.platform.paths, e)});
        return;
    }
    if (settings.registerCount <= 0) {
        lines.push_back({"registers", settings.mainDbPath, false,
                         "utenti.nrpos gives no register: nothing would be processed"});
        return;
    }
    // The problem line is written before the count is lowered, so it quotes the number found in
    // the database. Lowering it bounds the loop below and the indexes it uses in registerPaths and
    // status.
    if (settings.registerCount > kMaxRegisters) {
        lines.push_back({"registers", settings.mainDbPath, false,
                         "utenti.nrpos " + std::to_string(settings.registerCount) + " is above " +
                             std::to_string(kMaxRegisters) + ": registers 1 to " +
                             std::to_string(kMaxRegisters) + " are checked"});
        settings.registerCount = kMaxRegisters;
    }

    // Registers are numbered from 1 and the number is used directly as the index, so this loop
    // leaves slot 0 alone. A register whose path cannot be read gets its own line and the next one
    // is still checked.
    for (std::int16_t i = 1; i <= settings.registerCount; ++i) {
        const std::string subject = "register " + std::to_string(i);
        std::string path;
        try {
            path = registerDatabasePath(ctx.backOffice(), i);
        } catch (const std::exception& e) {
            lines.push_back({subject, "", false, operatorText(ctx.platform.paths, e)});
            continue;
        }
        // Kept in the run state because refusalText is given this entry further down, and
        // checkStore hands the paths back to its caller.
        ctx.run.registerPaths[static_cast<std::size_t>(i)] = path;
        bool layoutOk = false;
        CheckLine line = checkDatabase(ctx, subject, path, DatabaseKind::Register, true, &layoutOk);
        if (path.empty()) line.detail = "no path in casse.percorsoint";
        // Must come before the detail is extended, since the reason for no answer is then taken
        // from this register's status. Without a path there is no host to ask.
        const bool answers = !path.empty() && registerAnswers(ctx, path, i);
        // Remembers the verdict on the file before the probe's result is merged into line.ok;
        // pingOnly below needs the two apart.
        const bool elseWell = line.ok;
        line.detail += answers ? "; host answers"
                               : "; does not answer: " +
                                     ctx.run.status[static_cast<std::size_t>(i)].probeProblem;
        line.ok = line.ok && answers;
        if (!path.empty()) {
            const std::string cash = cashFolderProblem(ctx, path);
            if (!cash.empty()) {
                line.ok = false;
                line.detail += "; " + cash;
            }
        }
        // Ping is the sole trouble when the file was well and the detail still ends with kNoPing.
        // A cash folder problem is appended after the probe's text, so it moves that ending away
        // and the line counts as a real problem.
        line.pingOnly = !line.ok && elseWell && line.detail.ends_with(kNoPing);
        lines.push_back(std::move(line));
        // Depends on the layout and not on line.ok: a register that does not answer or cannot be
        // written still has its waiting records checked, while one lacking tables or fields is
        // skipped because the queries need them.
        if (!layoutOk) continue;
        try {
            for (const std::string& refused : refusedRecords(ctx, i, path))
                lines.push_back(
                    {subject, "", false,
                     "waiting record refused: " +
                         refusalText(ctx.platform.paths,
                                     ctx.run.registerPaths[static_cast<std::size_t>(i)], refused)});
        } catch (const std::exception& e) {
            lines.push_back(
                {subject, path, false,
                 "cannot read the waiting records: " + operatorText(ctx.platform.paths, e)});
        }
    }
}

}  // namespace

// The lines come back in the order of the checks, and that is the order in which runCheck prints
// them.
std::vector<CheckLine> checkStore(Context& ctx) {
    // Every database is read on read-only sessions: the run's own session (ctx.db) opens
    // files for writing and sets their journal mode, which a check must not do.
    db::Session readOnly(ctx.platform.paths, db::Access::ReadOnly);
    if (ctx.db.backOfficeServer())
        readOnly.setBackOfficeServer(ctx.db.backOfficeServer(), ctx.db.backOfficeServerName());
    Context view(ctx.platform, ctx.log, readOnly);
    // The view works on copies of the settings and run state. They are written back at the end, so
    // an exception before that leaves the caller's own values as they were.
    view.settings = ctx.settings;
    view.run = ctx.run;
    std::vector<CheckLine> lines;
    lines.push_back(logFolderLine(view));
    checkConfiguration(view, lines);
    lines.push_back(loadersLine(view));
    lines.push_back(probeLine(view));
    // The findings are already complete, so a failure to close a database that was only read is
    // ignored and does not cost the user the report.
    try {
        readOnly.closeAll();
    } catch (const std::exception&) {
    }
    ctx.settings = view.settings;
    ctx.run = view.run;
    return lines;
}

// The result serves as an exit status: 0 with no problem line, otherwise 1. Ping-only problems
// also give 1, although their closing text is milder.
int runCheck(Context& ctx, std::ostream& out) {
    const std::vector<CheckLine> lines = checkStore(ctx);
    // Paths and details quote the store's data: each line is made printable on its own.
    using values::printable;
    out << "qor3 --check: root " << printable(ctx.platform.paths.root().string())
        << ", working directory " << printable(ctx.platform.paths.workingDir().string()) << "\n";
    int problems = 0;
    for (const CheckLine& l : lines) {
        if (!l.ok) ++problems;
        // setw applies only to the next output, so it pads the subject to 12 columns and leaves
        // path and detail at their natural length.
        out << (l.ok ? "  ok       " : "  PROBLEM  ") << std::left << std::setw(12) << l.subject
            << (l.path.empty() ? "" : printable(l.path) + ": ") << printable(l.detail) << "\n";
    }
    // The count is tested first because all_of is also true when every line is ok. With a refused
    // probe and two registers that fail only for it, problems is 3 and onlyPing is true; one more
    // problem of another kind makes it false, and the plain count is printed instead.
    const bool onlyPing =
        problems > 0 && std::all_of(lines.begin(), lines.end(),
                                    [](const CheckLine& l) { return l.ok || l.pingOnly; });
    if (problems == 0)
        out << "qor3 --check: all is well\n";
    else if (onlyPing)
        out << "qor3 --check: all is well but for the ping: this user may not send ICMP echo "
               "requests, so no register can answer here. The service may (its unit grants "
               "CAP_NET_RAW). To check as this user with that capability, run as root:\n"
            << withPingCapability(ctx);
    else
        out << "qor3 --check: " << problems << (problems == 1 ? " problem" : " problems") << "\n";
    return problems == 0 ? 0 : 1;
}

}  // namespace qor3::app
