// qor3-migrate: moves a store's old Access files into the SQLite files qor3 reads.

#include <CLI/CLI.hpp>
#include <csignal>
#include <cstdlib>
#include <iostream>

#include "copier.h"
#include "mdb_file.h"
#include "report.h"
#include "store.h"
#ifdef QOR3_WITH_POSTGRES
#include "postgres/move.h"
#endif

namespace {

using namespace qor3::migrate;

// Set by SIGINT and SIGTERM; the copy stops at the next row and removes its temporary file.
// A signal handler can reach nothing else, so this one flag is global.
volatile std::sig_atomic_t interruptSignal = 0;
// The handler only stores the flag, because little else is allowed inside a signal handler. The
// long loops look at it between rows and leave by their normal error path, so temporary files and
// open transactions are still cleaned up.
extern "C" void onInterrupt(int) { interruptSignal = 1; }

constexpr const char* kDescription =
    "qor3-migrate: converts a store's old Access database files into the SQLite files that "
    "qor3 reads.\n"
    "\n"
    "  qor3-migrate --kind KIND OLD NEW     one file, KIND one of company, main, sales,\n"
    "                                       loyalty, register (the layouts of sql/)\n"
    "  qor3-migrate --store OLD_ROOT --root ROOT\n"
    "                                       a whole store: the old files under OLD_ROOT as\n"
    "                                       ROOT will hold them (C/vask/kelvo.mdb, ...)\n"
    "  qor3-migrate --inspect OLD           the old file's tables, columns, types, rows\n"
    "  qor3-migrate --all-tables OLD NEW    every table as it is, types mapped\n"
    "  qor3-migrate --to-postgres CONNINFO --root ROOT\n"
    "                                       the SQLite back office of the store under ROOT\n"
    "                                       into an empty PostgreSQL database (CONNINFO:\n"
    "                                       libpq's, e.g. service=qor3; no password in it)\n"
    "\n"
    "Old files are read with libmdb (mdbtools): Jet 3 (Access 97), Jet 4 (Access 2000-2003)\n"
    "and Access 2007+ (.accdb) files. Not read: .accdb files encrypted with a password,\n"
    "Jet 3 texts in a code page other than Windows-1252, the attached files of .accdb\n"
    "attachment fields (only their number), and Large Number fields (Access 2016 and\n"
    "later; such a table is reported unreadable). The old file is opened read-only. The new file\n"
    "is built beside its place and put there only when every value was copied; an existing\n"
    "file is replaced only with --force.\n"
    "\n"
    "Exit status: 0 when every file was written and no value refused, 1 otherwise,\n"
    "130 when interrupted, 100 and above for a mistake on the command line.";

// --to-postgres: the move and its report. The connection string is never printed.
int moveToPostgres(const std::string& conninfo, const std::string& root) {
#ifdef QOR3_WITH_POSTGRES
    // The handlers replace the default action, which would end the process at once. With them an
    // interrupted move comes back as an exception and the server transaction is rolled back first.
    std::signal(SIGINT, onInterrupt);
    std::signal(SIGTERM, onInterrupt);
    try {
        const pg::MoveReport report = pg::moveToPostgres(conninfo, root, &interruptSignal);
        std::uint64_t rows = 0;
        for (const auto& t : report.tables) {
            std::cout << t.name << ": " << t.rows << " rows copied\n";
            rows += t.rows;
        }
        // The words "read back equal" hold because the move returns a report only after each
        // copied table has been compared with its source and the commit has succeeded.
        std::cout << "moved into " << report.where << ": " << report.tables.size() << " tables, "
                  << rows << " rows, each read back equal\n";
        return 0;
    } catch (const pg::CommitUnknown& e) {
        // This case has its own handler because the general one below says that nothing was
        // written. After a commit whose outcome is unknown, that cannot be promised.
        std::cerr << "qor3-migrate: " << e.what() << "\n";
        return 1;
    } catch (const std::exception& e) {
        std::cerr << "qor3-migrate: " << e.what() << "\n"
                  << "qor3-migrate: nothing was written to the database\n";
        // An interrupted move arrives as an ordinary error, so the flag and not the exception type
        // selects 130.
        return interruptSignal ? 130 : 1;
    }
#else
    (void)conninfo, (void)root;
    // The option is accepted by the parser in this build too, so the user gets this message
    // instead of a complaint about an unknown option.
    std::cerr << "qor3-migrate: this build has no PostgreSQL support (libpq was not found)\n";
    return 1;
#endif
}

// Parses the command line, checks what the parser cannot express, then runs exactly one mode: move
// to PostgreSQL, inspection, or conversion of a store or a single file. The result is the
// process's exit status.
int run(int argc, char** argv) {
    CLI::App cli{kDescription, "qor3-migrate"};
    std::string kind, storeRoot, root, inspect, toPostgres;
    std::vector<std::string> files;
    bool allTables = false, force = false, verify = false;
    // The accepted names must stay in step with kindNamed. A name let through here but unknown
    // there would give no layout, and the file would then be converted as if --all-tables had been
    // asked for.
    auto* k = cli.add_option("--kind", kind, "Convert OLD into NEW with the layout of KIND")
                  ->type_name("KIND")
                  ->check(CLI::IsMember({"company", "main", "sales", "loyalty", "register", "kelvo",
                                         "dati", "vendite", "fidel", "cassa"}));
    auto* s = cli.add_option("--store", storeRoot,
                             "Convert the whole store whose old files are under OLD_ROOT")
                  ->type_name("OLD_ROOT");
    auto* r = cli.add_option("--root", root,
                             "With --store: the root folder of the new files; with "
                             "--to-postgres: the store's root folder")
                  ->type_name("ROOT");
    auto* t = cli.add_option("--to-postgres", toPostgres,
                             "Copy the SQLite back office of the store under ROOT into the "
                             "empty PostgreSQL database that CONNINFO names")
                  ->type_name("CONNINFO");
    auto* i =
        cli.add_option("--inspect", inspect, "List the tables of an old file")->type_name("OLD");
    auto* a = cli.add_flag("--all-tables", allTables, "Copy every table of OLD into NEW as it is");
    cli.add_flag("--force", force, "Replace new files that exist already");
    cli.add_flag("--verify", verify,
                 "Read both files again and compare every copied value before "
                 "the new file is put in place");
    // None to two files are allowed here because three of the modes take none. The exact count for
    // the other two is checked after parsing.
    auto* f = cli.add_option("files", files, "OLD NEW")->expected(0, 2);
    // CLI11 applies an exclusion in both directions, so each pair of modes is named once. A new
    // mode has to be excluded against each of the existing ones, and against the files if it takes
    // none.
    k->excludes(s)->excludes(i)->excludes(a)->excludes(t);
    s->excludes(i)->excludes(a)->excludes(f)->excludes(t);
    i->excludes(a)->excludes(f)->excludes(t);
    t->excludes(a)->excludes(f);
    s->needs(r);
    t->needs(r);
    cli.set_version_flag("--version", std::string("qor3-migrate ") + QOR3_VERSION);
    try {
        cli.parse(argc, argv);
        // These checks throw CLI11's own errors inside the try block, so they are printed and
        // numbered like the parser's mistakes.
        if ((!kind.empty() || allTables) && files.size() != 2)
            throw CLI::ValidationError("OLD NEW",
                                       "--kind and --all-tables take the old and the new file");
        // The count is asked for, not whether the text is empty, so an empty CONNINFO still
        // selects the PostgreSQL mode.
        if (!root.empty() && storeRoot.empty() && t->count() == 0)
            throw CLI::ValidationError("--root", "--root goes with --store or --to-postgres");
        // Reached when no mode was chosen, for instance with no arguments or with --force alone.
        if (kind.empty() && storeRoot.empty() && inspect.empty() && !allTables && t->count() == 0)
            throw CLI::CallForHelp();
    } catch (const CLI::ParseError& e) {
        // Help and version requests arrive here as exceptions too. CLI11 prints the fitting text
        // and supplies the status.
        return cli.exit(e);
    }
    if (t->count() > 0) return moveToPostgres(toPostgres, root);

    const OldFileOpener open = openMdbFile;
    // Inspection writes no file, so it runs before the signal handlers are installed and Ctrl-C
    // simply ends it.
    if (!inspect.empty()) {
        try {
            printInspection(std::cout, *open(inspect));
            return 0;
        } catch (const ReadError& e) {
            std::cerr << "qor3-migrate: " << e.what() << "\n";
            return 1;
        }
    }

    std::signal(SIGINT, onInterrupt);
    std::signal(SIGTERM, onInterrupt);
    TerminalProgress progress(stderr);
    // The options hold pointers to the progress display and the flag, so both must outlive the
    // conversion calls below. The two leading bools are told apart by position only.
    ConvertOptions options{force, verify, &progress, &interruptSignal};
    std::vector<FileReport> reports;
    std::vector<std::string> problems;
    if (!storeRoot.empty()) {
        StoreReport store = convertStore(open, storeRoot, root, options);
        reports = std::move(store.files);
        problems = std::move(store.problems);
    } else {
        // An empty layout stands for --all-tables; the parser's rules guarantee that either that
        // flag or a kind was given here.
        std::optional<Kind> layout;
        if (!kind.empty()) layout = kindNamed(kind);
        reports.push_back(convertFile(open, files[0], files[1], layout, options));
    }
    // Reports are printed before the status is worked out, so an interrupted or partly failed run
    // still shows what became of each reported file.
    for (const auto& rep : reports) printReport(std::cout, rep);
    printSummary(std::cout, reports, problems);
    bool ok = problems.empty();
    // A file that was written but had one value refused still makes the status 1, as does a single
    // problem of the store.
    for (const auto& rep : reports) ok = ok && rep.written && rep.refusedValues() == 0;
    if (interruptSignal) return 130;
    return ok ? 0 : 1;
}

}  // namespace

// Errors that run does not handle itself end here, so they give a message and status 1 instead of
// terminating the program.
int main(int argc, char** argv) {
    try {
        return run(argc, argv);
    } catch (const std::exception& e) {
        std::cerr << "qor3-migrate: " << e.what() << "\n";
        return 1;
    }
}
