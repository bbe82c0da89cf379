/*
 * Converts a store by following a chain of records: the company file names the main file, whose
 * folder locates the sales and loyalty files, and the main file in turn names the register files.
 * Each link is read from the old files, not the converted ones, so a failed conversion does not
 * hide the files behind it. One object carries the run and gathers the outcome of each file in a
 * shared report. Exceptions met while reading or converting a file become report entries, and the
 * run ends early only when the main file's path cannot be had.
 */
#include "store.h"

#include <fmt/format.h>

#include <map>
#include <optional>
#include <set>

#include "app/data_folder.h"
#include "convert.h"
#include "names.h"
#include "platform/paths.h"
#include "values/text.h"

namespace qor3::migrate {

namespace fs = std::filesystem;

namespace {

// qor3 looks on the drive of its working directory, ROOT/C for the service; the folder is
// written "C" as the README's layout has it, and found without regard to case from then on.
constexpr const char* kCompanyPath = "C:\\vask\\kelvo.mdb";
constexpr int kMaxRegisters = 10;

// The first row of a table whose key column holds the whole number `key`, its fields by
// column name (folded); nullopt when the file has no such table or row.
std::optional<std::map<std::string, Field>> rowWithKey(OldFile& file, const std::string& table,
                                                       const std::string& keyColumn,
                                                       std::int64_t key) {
    const OldTable* t = findTable(file, table);
    if (t == nullptr) return std::nullopt;
    // One past the last column stands for "not found"; the check after the loop must come before
    // row[keyIndex] is used.
    std::size_t keyIndex = t->columns.size();
    for (std::size_t i = 0; i < t->columns.size(); ++i)
        if (sameName(t->columns[i].name, keyColumn)) keyIndex = i;
    if (keyIndex == t->columns.size()) return std::nullopt;
    auto rows = file.rows(*t);
    std::vector<Field> row;
    while (rows->next(row)) {
        // The key is compared after conversion to an integer, so the column's declared type
        // doesn't matter here; a row whose key gives no integer cell is passed over.
        const Converted k = convertField(row[keyIndex], t->columns[keyIndex], Affinity::Integer);
        const Cell* c = std::get_if<Cell>(&k);
        if (c == nullptr || c->kind != Cell::Kind::Integer || c->integer != key) continue;
        std::map<std::string, Field> fields;
        for (std::size_t i = 0; i < t->columns.size(); ++i)
            fields[foldName(t->columns[i].name)] = row[i];
        return fields;
    }
    return std::nullopt;
}

// The text of a field, trimmed of blanks; "" for Null or a field that is not a text.
std::string textOf(const std::map<std::string, Field>& row, const std::string& column) {
    // The map's keys are folded but `column` is looked up as given, so callers must pass it
    // already folded.
    auto it = row.find(column);
    if (it == row.end() || it->second.kind != Field::Kind::Text) return {};
    return values::trimBlanks(it->second.bytes);
}

// `what` labels the file in the report; `windowsPath` stays unmapped, since convert() places the
// same path under both roots.
struct Planned {
    std::string what;
    std::string windowsPath;
    Kind kind;
};

class StoreConversion {
  public:
    StoreConversion(const OldFileOpener& open, const fs::path& oldRoot, const fs::path& root,
                    const ConvertOptions& options)
        : open_(open), old_(oldRoot, oldRoot / "C"), new_(root, root / "C"), options_(options) {}

    StoreReport run() {
        const Planned company{"company", kCompanyPath, Kind::Company};
        convert(company);
        const auto settings =
            readOld(company, [&](OldFile& f) { return rowWithKey(f, "società", "codute", 1); });
        if (!settings)
            return finish(
                fmt::format("the old company file has no `società` record with codute 1"));
        const std::string database = textOf(*settings, "database");
        const auto folder = dataFolderOfDatabase(database);
        if (database.empty() || !folder)
            return finish(
                fmt::format("`società`.`database` \"{}\" does not name dati.mdb", database));
        // File names are appended directly, so the folder must end in a backslash: the default
        // gives c:\kelvo\vendite.mdb for the sales file.
        const std::string dataFolder = folder->empty() ? "c:\\kelvo\\" : *folder;
        const Planned main{"main", database, Kind::Main};
        convert(main);
        convert({"sales", dataFolder + "vendite.mdb", Kind::Sales});
        convert({"loyalty", dataFolder + "fidel.mdb", Kind::Loyalty});
        convertRegisters(main);
        return finish({});
    }

  private:
    // Moves the report out, so it must be the last step of a run and the object serves for one run
    // only.
    StoreReport finish(std::string problem) {
        if (!problem.empty()) report_.problems.push_back(std::move(problem));
        return std::move(report_);
    }

    // The file is open only during `read`, whose result must not point into it. On an exception
    // the reason is recorded and an empty result returned, which callers treat like a missing row.
    template <typename F>
    auto readOld(const Planned& p, F&& read) -> decltype(read(std::declval<OldFile&>())) {
        try {
            auto file = open_(old_.toHost(p.windowsPath));
            return read(*file);
        } catch (const std::exception& e) {
            report_.problems.push_back(fmt::format("{}: {}", p.what, e.what()));
            return {};
        }
    }

    void convertRegisters(const Planned& main) {
        const auto users =
            readOld(main, [&](OldFile& f) { return rowWithKey(f, "utenti", "codutente", 1); });
        std::int64_t count = 0;
        if (users) {
            auto it = users->find("nrpos");
            // The row map keeps fields without their column descriptions, so one is made up here
            // for the conversion.
            const OldColumn number{"nrpos", OldType::Integer32, 4, false};
            if (it != users->end()) {
                const Converted n = convertField(it->second, number, Affinity::Integer);
                if (const Cell* c = std::get_if<Cell>(&n); c && c->kind == Cell::Kind::Integer)
                    count = c->integer;
            }
        }
        // Zero also covers an unreadable file, a missing row or column, and a value that is no
        // integer.
        if (count <= 0) {
            report_.problems.push_back(
                "the old main file gives no number of registers (`utenti`.`nrpos` of codutente 1)");
            return;
        }
        std::set<fs::path> done;
        // The minimum is taken in 64 bits before `i` is compared with it: nrpos 3 gives registers
        // 1 to 3, nrpos 12 gives 1 to 10.
        for (int i = 1; i <= std::min<std::int64_t>(count, kMaxRegisters); ++i) {
            const auto row =
                readOld(main, [&](OldFile& f) { return rowWithKey(f, "casse", "numero", i); });
            const std::string path = row ? textOf(*row, "percorsoint") : "";
            if (path.empty()) {
                report_.problems.push_back(
                    fmt::format("register {}: no `casse` record with a `percorsoint`", i));
                continue;
            }
            const Planned reg{fmt::format("register {}", i), path, Kind::Register};
            try {
                // Registers may share a file: if 1 and 2 name the same path, the second insert
                // fails and the file is converted and reported once. Should the path not resolve,
                // control falls through to convert(), which maps it again and records a failure
                // there.
                if (!done.insert(fs::weakly_canonical(old_.toHost(path))).second) continue;
            } catch (const std::exception&) {
            }
            convert(reg);
        }
    }

    void convert(const Planned& p) {
        FileReport r;
        try {
            const fs::path oldFile = old_.toHost(p.windowsPath);
            const fs::path newFile = new_.toHost(p.windowsPath);
            fs::create_directories(newFile.parent_path());
            r = convertFile(open_, oldFile, newFile, p.kind, options_);
        } catch (const std::exception& e) {
            r.failure = e.what();
        }
        // Set after the try because the assignment from convertFile replaces the whole of `r`;
        // this way failed files carry their label too.
        r.what = fmt::format("{} ({})", p.what, p.windowsPath);
        report_.files.push_back(std::move(r));
    }

    // Held by reference, as `options_` is, so the caller's objects must outlive this one.
    const OldFileOpener& open_;
    platform::PathMapper old_, new_;
    const ConvertOptions& options_;
    StoreReport report_;
};

}  // namespace

StoreReport convertStore(const OldFileOpener& open, const fs::path& oldRoot, const fs::path& root,
                         const ConvertOptions& options) {
    return StoreConversion(open, oldRoot, root, options).run();
}

}  // namespace qor3::migrate
