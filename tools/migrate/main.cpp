// qor3-migrate: moves a store's old Access files into the SQLite files qor3 reads.

#include <CLI/CLI.hpp>
#include <csignal>
#include <cstdlib>
#include <iostream>

#include "copier.h"
#include "mdb_file.h"
#include "report.h"
#include "store.h"

namespace {

using namespace qor3::migrate;

// Set by SIGINT and SIGTERM; the copy stops at the next row and removes its temporary file.
// A signal handler can reach nothing else, so this one flag is global.
volatile std::sig_atomic_t interruptSignal = 0;
// Only stores the flag, because little else is allowed inside a signal handler. The copying code
// sees it through ConvertOptions::interrupted.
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

// Parses the command line, then takes one of three paths: inspect, whole store, or single file.
// The last two fill the same list of reports, so printing and the exit status are worked out once
// for both.
int run(int argc, char** argv) {
    CLI::App cli{kDescription, "qor3-migrate"};
    std::string kind, storeRoot, root, inspect;
    std::vector<std::string> files;
    bool allTables = false, force = false, verify = false;
    auto* k = cli.add_option("--kind", kind, "Convert OLD into NEW with the layout of KIND")
                  ->type_name("KIND")
                  ->check(CLI::IsMember({"company", "main", "sales", "loyalty", "register", "kelvo",
                                         "dati", "vendite", "fidel", "cassa"}));
    auto* s = cli.add_option("--store", storeRoot,
                             "Convert the whole store whose old files are under OLD_ROOT")
                  ->type_name("OLD_ROOT");
    auto* r = cli.add_option("--root", root, "With --store: the root folder of the new files")
                  ->type_name("ROOT");
    auto* i =
        cli.add_option("--inspect", inspect, "List the tables of an old file")->type_name("OLD");
    auto* a = cli.add_flag("--all-tables", allTables, "Copy every table of OLD into NEW as it is");
    cli.add_flag("--force", force, "Replace new files that exist already");
    cli.add_flag("--verify", verify,
                 "Read both files again and compare every copied value before "
                 "the new file is put in place");
    auto* f = cli.add_option("files", files, "OLD NEW")->expected(0, 2);
    // Each pair needs to be excluded from one side only, so every line names just the modes that
    // the lines before it have not covered.
    k->excludes(s)->excludes(i)->excludes(a);
    s->excludes(i)->excludes(a)->excludes(f);
    i->excludes(a)->excludes(f);
    // Neither folder means anything without the other, hence the need in both directions.
    s->needs(r);
    r->needs(s);
    cli.set_version_flag("--version", std::string("qor3-migrate ") + QOR3_VERSION);
    try {
        cli.parse(argc, argv);
        // The parser accepts zero to two files, since the other modes take none; the exact count
        // can be checked only once the mode is known. Thrown inside the try, the error ends like
        // the parser's own.
        if ((!kind.empty() || allTables) && files.size() != 2)
            throw CLI::ValidationError("OLD NEW",
                                       "--kind and --all-tables take the old and the new file");
        // Reached also by OLD NEW without a mode: the help is shown and nothing is converted.
        if (kind.empty() && storeRoot.empty() && inspect.empty() && !allTables)
            throw CLI::CallForHelp();
    } catch (const CLI::ParseError& e) {
        // Help and version requests arrive here as exceptions too, and exit() gives them status 0;
        // real mistakes get 100 or more.
        return cli.exit(e);
    }

    const OldFileOpener open = openMdbFile;
    if (!inspect.empty()) {
        try {
            // The opened file is a temporary that lives until the end of this statement, so it
            // stays open for the whole printing.
            printInspection(std::cout, *open(inspect));
            return 0;
        } catch (const ReadError& e) {
            std::cerr << "qor3-migrate: " << e.what() << "\n";
            return 1;
        }
    }

    // Installed only after the inspect path has returned: an inspection writes no file, so a
    // signal may simply end it.
    std::signal(SIGINT, onInterrupt);
    std::signal(SIGTERM, onInterrupt);
    TerminalProgress progress(stderr);
    // The values are matched by position to replace, verify, progress and interrupted; a field
    // added or moved in ConvertOptions must be followed here. The two pointers refer to objects
    // that outlive the conversion.
    ConvertOptions options{force, verify, &progress, &interruptSignal};
    std::vector<FileReport> reports;
    std::vector<std::string> problems;
    if (!storeRoot.empty()) {
        StoreReport store = convertStore(open, storeRoot, root, options);
        reports = std::move(store.files);
        problems = std::move(store.problems);
    } else {
        // Stays empty with --all-tables, which tells convertFile to copy the tables as they are.
        std::optional<Kind> layout;
        if (!kind.empty()) layout = kindNamed(kind);
        reports.push_back(convertFile(open, files[0], files[1], layout, options));
    }
    for (const auto& rep : reports) printReport(std::cout, rep);
    printSummary(std::cout, reports, problems);
    bool ok = problems.empty();
    // One unwritten file or one refused value is enough for status 1, even when the other files of
    // the store were written.
    for (const auto& rep : reports) ok = ok && rep.written && rep.refusedValues() == 0;
    // Tested after the reports are printed, so an interrupted run still shows what was done, and
    // before the ordinary result, so 130 takes precedence over 1.
    if (interruptSignal) return 130;
    return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    // Catches what run() lets through, such as a ReadError that leaves a conversion, and gives it
    // the same message form and status as a failed inspection.
    try {
        return run(argc, argv);
    } catch (const std::exception& e) {
        std::cerr << "qor3-migrate: " << e.what() << "\n";
        return 1;
    }
}
