/*
 * Forwards record operations to the implementation that an engine's source supplies, which the
 * Recordset owns alone. Calls pass through use, which turns a missing implementation into an
 * error; isOpen tests for one without raising. Position, current row and pending edits are thus
 * the implementation's concern, not kept here.
 */
#include "db/recordset.h"

#include "db/origin.h"
#include "db/recordset_impl.h"

namespace qor3::db {
namespace {

// Yields a non-const Impl even from const methods, since a const unique_ptr does not make its
// target const.
Recordset::Impl& use(const std::unique_ptr<Recordset::Impl>& impl) {
    if (!impl) raise(Origin{"cannot use record source", "", ""}, "the record source is not open");
    return *impl;
}

}  // namespace

// Recordset ---------------------------------------------------------------------------------

Recordset::Recordset() = default;
Recordset::Recordset(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
// Moving leaves the other Recordset without an implementation: its isOpen gives false and its
// other operations raise.
Recordset::Recordset(Recordset&&) noexcept = default;
Recordset& Recordset::operator=(Recordset&&) noexcept = default;
Recordset::~Recordset() = default;

bool Recordset::isOpen() const { return impl_ != nullptr; }
bool Recordset::eof() const { return use(impl_).eof(); }
bool Recordset::empty() { return use(impl_).empty(); }
void Recordset::moveFirst() { use(impl_).moveFirst(); }
void Recordset::moveLast() { use(impl_).moveLast(); }
void Recordset::moveNext() { use(impl_).moveNext(); }
long Recordset::recordCount() { return use(impl_).recordCount(); }
bool Recordset::findFirst(std::string_view criterion, const Params& params) {
    return use(impl_).findFirst(criterion, params);
}
// Reads a flag that findFirst leaves in the implementation, so it tells of the latest search.
bool Recordset::noMatch() const { return use(impl_).noMatch; }
Value Recordset::field(std::string_view name) const { return use(impl_).field(name); }
bool Recordset::hasField(std::string_view name) const { return use(impl_).hasField(name); }
int Recordset::fieldIndex(std::string_view name) const { return use(impl_).fieldIndex(name); }
Value Recordset::fieldAt(int index) const { return use(impl_).fieldAt(index); }
std::vector<std::string> Recordset::fieldNames() const { return use(impl_).fieldNames(); }
std::int64_t Recordset::rowKey() const { return use(impl_).rowKey(); }
void Recordset::addNew() { use(impl_).addNew(); }
void Recordset::edit() { use(impl_).edit(); }
void Recordset::set(std::string_view name, Value v) { use(impl_).set(name, std::move(v)); }
void Recordset::update() { use(impl_).update(); }
void Recordset::cancelUpdate() { use(impl_).cancelUpdate(); }
// A query source returns a reference to its own string, which must not outlive this Recordset's
// implementation.
const std::string& Recordset::file() const { return use(impl_).file(); }
const std::string& Recordset::source() const { return use(impl_).source(); }

}  // namespace qor3::db
