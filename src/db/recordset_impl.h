#pragma once
// What a record source behind Recordset does: each engine has its own (one updatable table,
// or a read-only query).

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "db/recordset.h"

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
    virtual int fieldIndex(std::string_view name) const = 0;
    virtual Value fieldAt(int index) const = 0;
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

}  // namespace qor3::db
