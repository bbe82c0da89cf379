#pragma once
// An old Access database file as the converter sees it: its tables with their columns, and
// the rows of each table in the file's order. The reader over libmdb (mdb_file.h) is one
// implementation; tests hand the converter their own.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace qor3::migrate {

// Every failure to read an old file: the message names the file and, where there is one,
// the table.
class ReadError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// The old engine's column types.
enum class OldType {
    Boolean,
    Byte,
    Integer16,
    Integer32,
    Currency,
    Single,
    Double,
    DateTime,
    Text,
    Memo,
    Binary,
    Ole,
    Guid,
    Decimal,
    Attachment,
    Unknown
};

struct OldColumn {
    std::string name;  // UTF-8, as the old file spells it
    OldType type = OldType::Text;
    int size = 0;             // bytes of a fixed column, characters of a text (0 when not fixed)
    bool timeFormat = false;  // a date/time column formatted as a time of day
};

struct OldTable {
    std::string name;  // UTF-8, as the old file spells it
    std::vector<OldColumn> columns;
    std::int64_t rowCount = 0;  // as the file's table definition states it
};

// One field of an old row, as the old engine held it.
struct Field {
    enum class Kind { Null, Boolean, Integer, Currency, Single, Double, Date, Text, Blob };
    Kind kind = Kind::Null;
    std::int64_t integer = 0;  // Boolean (0 or 1), Integer, Currency (ten-thousandths)
    double real = 0;           // Single, Double, Date (days since 1899-12-30, time as fraction)
    std::string bytes;         // Text (UTF-8, NUL characters kept), Blob

    static Field null() { return {}; }
    static Field boolean(bool v) { return {Kind::Boolean, v ? 1 : 0, 0, {}}; }
    static Field whole(std::int64_t v) { return {Kind::Integer, v, 0, {}}; }
    static Field currency(std::int64_t tenThousandths) {
        return {Kind::Currency, tenThousandths, 0, {}};
    }
    static Field single(float v) { return {Kind::Single, 0, static_cast<double>(v), {}}; }
    static Field real64(double v) { return {Kind::Double, 0, v, {}}; }
    static Field date(double days) { return {Kind::Date, 0, days, {}}; }
    static Field text(std::string v) { return {Kind::Text, 0, 0, std::move(v)}; }
    static Field blob(std::string v) { return {Kind::Blob, 0, 0, std::move(v)}; }
};

// The rows of one table, in the old file's order.
class RowCursor {
  public:
    virtual ~RowCursor() = default;
    // The next row into `row` (one field per column of the table, in column order); false at
    // the end. Raises ReadError when the file cannot be read.
    virtual bool next(std::vector<Field>& row) = 0;
};

class OldFile {
  public:
    virtual ~OldFile() = default;
    virtual std::string format() const = 0;  // "Jet 3", "Jet 4", "Access 2007", ...
    // The user tables (no system tables), in the file's order.
    virtual const std::vector<OldTable>& tables() const = 0;
    // The rows of one of tables(); ReadError when the table cannot be read.
    virtual std::unique_ptr<RowCursor> rows(const OldTable& table) = 0;
};

// Opens an old file read-only; ReadError naming the file when it cannot.
using OldFileOpener = std::function<std::unique_ptr<OldFile>(const std::filesystem::path&)>;

// The table of `file` whose name equals `name` without regard to case, or nullptr.
const OldTable* findTable(const OldFile& file, const std::string& name);

}  // namespace qor3::migrate
