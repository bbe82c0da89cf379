#pragma once
// The two kinds of record source behind Recordset (one updatable table, or a read-only
// query).

#include <memory>
#include <string>
#include <vector>

#include "db/connection.h"
#include "db/recordset.h"
#include "db/row_cursor.h"

namespace qor3::db {

struct Recordset::Impl {
    virtual ~Impl() = default;

    virtual bool eof() const = 0;
    virtual bool empty() = 0;
    virtual void moveFirst() = 0;
    virtual void moveLast() = 0;
    virtual void moveNext() = 0;
    virtual long recordCount() = 0;
    // Moves to the first match and returns true, or returns false and stays.
    virtual bool findFirst(std::string_view criterion, const Params& params) = 0;

    virtual Value field(std::string_view name) const = 0;
    virtual bool hasField(std::string_view name) const = 0;
    virtual std::vector<std::string> fieldNames() const = 0;
    virtual std::int64_t rowKey() const = 0;

    virtual void addNew() = 0;
    virtual void edit() = 0;
    virtual void set(std::string_view name, Value&& v) = 0;  // taken over, not copied
    virtual void update() = 0;
    virtual void cancelUpdate() = 0;

    virtual const std::string& file() const = 0;
    virtual const std::string& source() const = 0;

    bool noMatch = false;
};

// Each stands on the first record, or at end when there is none.
std::unique_ptr<Recordset::Impl> openTableSource(std::shared_ptr<Connection> conn, std::string file,
                                                 std::string source, std::string table,
                                                 std::string where, std::string orderBy,
                                                 Params params);
std::unique_ptr<Recordset::Impl> openQuerySource(std::shared_ptr<Connection> conn, std::string file,
                                                 std::string source, Params params);

}  // namespace qor3::db
