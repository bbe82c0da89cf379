/*
 * Prepares a statement on the connection's session, binds values, and runs it at most once between
 * resets. prepare() has the server describe parameters and columns, bind() stores values, and
 * step() executes on its first call and then moves through the kept rows. The three run methods
 * are other ways to make that first call, inside a transaction, and share its executed_ flag.
 * StatementUse wraps the order needed: reset, bind, step, reset.
 */
#include "db/postgres/statement.h"

#include <fmt/format.h>

#include <charconv>

#include "db/postgres/connection.h"
#include "db/postgres/placeholders.h"

namespace qor3::db::pg {

Statement::Statement(Connection& c, std::string_view sql, std::string name, const Origin& where)
    : c_(c), sql_(sql), numbered_(numberParameters(sql).text), name_(std::move(name)) {
    prepare(where);
}

void Statement::prepare(const Origin& where) {
    // No types are passed (0 and null), so the server infers them; the describe that follows is
    // how they become known here.
    c_.check(PQprepare(c_.conn_, name_.c_str(), numbered_.c_str(), 0, nullptr), where);
    Result d = c_.check(PQdescribePrepared(c_.conn_, name_.c_str()), where);
    parameterTypes_.assign(static_cast<std::size_t>(PQnparams(d.get())), 0);
    for (int i = 0; i < PQnparams(d.get()); ++i)
        parameterTypes_[static_cast<std::size_t>(i)] = PQparamtype(d.get(), i);
    for (Oid& type : parameterTypes_) type = c_.baseType(type, where);
    columnNames_.clear();
    for (int i = 0; i < PQnfields(d.get()); ++i) columnNames_.emplace_back(PQfname(d.get(), i));
    // Set last, so a preparation that raised part-way is not recorded as belonging to this
    // session.
    generation_ = c_.generation_;
}

void Statement::bind(int index, const Value& v, const Origin& where) {
    if (index < 1 || index > parameterCount())
        raise(where,
              fmt::format("parameter {} of a statement that takes {}", index, parameterCount()));
    if (bound_.size() < parameterTypes_.size()) bound_.resize(parameterTypes_.size());
    bound_[static_cast<std::size_t>(index - 1)] = v;
}

bool Statement::step(const Origin& where) {
    if (!executed_) {
        executed_ = true;  // a failed execution is not run again by the next step
        result_ = c_.execute(*this, where);
        changes_ = c_.changes();
        row_ = -1;
    }
    if (!result_) return false;
    // row_ starts at -1: with two rows the calls give 0, 1 and then 2, which ends the walk; with
    // no rows the first call already returns false.
    return ++row_ < PQntuples(result_.get());
}

bool Statement::runUnanswered(std::int64_t rows, std::int64_t counted, const Origin& where) {
    if (executed_ || !c_.inTransaction() || !columnNames_.empty()) return false;
    executed_ = true;  // as by a step: a failure to send is not sent again
    result_.reset();
    row_ = -1;
    c_.sendUnanswered(*this, rows, counted, where);
    return true;
}

std::shared_ptr<PendingRowKey> Statement::runKeyLater(const Origin& where) {
    // Exactly one column is required, the key. A refusal leaves executed_ as it was, so a
    // statement not yet run can still be run by step().
    if (executed_ || !c_.inTransaction() || columnNames_.size() != 1) return nullptr;
    executed_ = true;
    result_.reset();
    row_ = -1;
    return c_.sendForKey(*this, where);
}

std::shared_ptr<PendingValue> Statement::runValueLater(const Origin& where) {
    if (executed_ || !c_.inTransaction() || columnNames_.empty()) return nullptr;
    executed_ = true;
    result_.reset();
    row_ = -1;
    return c_.sendForValue(*this, where);
}

Value Statement::column(int i) const {
    if (!result_ || row_ < 0 || row_ >= PQntuples(result_.get()) || i < 0 ||
        i >= PQnfields(result_.get()))
        throw values::ValueError(fmt::format("no field {} on the current row", i));
    // Tested apart because PQgetvalue gives an empty string for a null field, which would pass for
    // empty text.
    if (PQgetisnull(result_.get(), row_, i)) return Value();
    const std::string_view text(PQgetvalue(result_.get(), row_, i),
                                static_cast<std::size_t>(PQgetlength(result_.get(), row_, i)));
    return decodeField(text, PQftype(result_.get(), i));
}

std::int64_t Statement::columnInteger(int i) const {
    const Value v = column(i);
    if (v.isNull()) return 0;
    // A real field is cut toward zero: 2.9 gives 2.
    return v.kind() == Value::Kind::Integer ? v.integer() : static_cast<std::int64_t>(v.toDouble());
}

void Statement::reset() {
    result_.reset();
    executed_ = false;
    row_ = -1;
}

StatementUse::StatementUse(Statement& s, std::initializer_list<const Params*> params,
                           const Origin& where)
    : s_(s), where_(where) {
    std::size_t given = 0;
    for (const Params* p : params) given += p->size();
    // Checked before the reset, so a wrong count leaves the statement's rows and bindings
    // untouched. Lists of two and one values fill parameters 1 to 3.
    if (given != static_cast<std::size_t>(s.parameterCount()))
        raise(where, fmt::format("{} parameters given where the statement takes {}", given,
                                 s.parameterCount()));
    s.reset();
    int index = 1;
    for (const Params* p : params)
        for (const Value& v : *p) s.bind(index++, v, where);
}

}  // namespace qor3::db::pg
