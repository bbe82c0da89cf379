/*
 * Puts one movable public class in front of two kinds of record source, an updatable table and a
 * read-only query, by forwarding to the Impl it owns. The forwarding methods reach it through
 * use(), so a call on a closed recordset raises an error before the null pointer is followed.
 * Position, pending change and the noMatch flag belong to the Impl, so they go along when a
 * Recordset is moved.
 */
#include "db/recordset.h"

#include <fmt/format.h>

#include "db/recordset_impl.h"

namespace qor3::db {
namespace {

template <class I>
I& use(const std::unique_ptr<I>& impl, std::string_view what) {
    // A closed source has no path or text to report, so the origin carries the operation alone;
    // the message reads "the record source is not open".
    if (!impl)
        raise(Origin{"cannot use record source", "", ""}, fmt::format("the {} is not open", what));
    return *impl;
}

}  // namespace

// Recordset ---------------------------------------------------------------------------------

Recordset::Recordset() = default;
Recordset::Recordset(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
// Moving leaves the other recordset with a null impl_, that is, closed.
Recordset::Recordset(Recordset&&) noexcept = default;
Recordset& Recordset::operator=(Recordset&&) noexcept = default;
// Defaulted here because unique_ptr needs the complete Impl to delete it, and the header only
// declares that type.
Recordset::~Recordset() = default;

bool Recordset::isOpen() const { return impl_ != nullptr; }
bool Recordset::eof() const { return use(impl_, "record source").eof(); }
bool Recordset::empty() { return use(impl_, "record source").empty(); }
void Recordset::moveFirst() { use(impl_, "record source").moveFirst(); }
void Recordset::moveLast() { use(impl_, "record source").moveLast(); }
void Recordset::moveNext() { use(impl_, "record source").moveNext(); }
long Recordset::recordCount() { return use(impl_, "record source").recordCount(); }
bool Recordset::findFirst(std::string_view criterion, const Params& params) {
    return use(impl_, "record source").findFirst(criterion, params);
}
bool Recordset::noMatch() const { return use(impl_, "record source").noMatch; }
Value Recordset::field(std::string_view name) const {
    return use(impl_, "record source").field(name);
}
bool Recordset::hasField(std::string_view name) const {
    return use(impl_, "record source").hasField(name);
}
std::vector<std::string> Recordset::fieldNames() const {
    return use(impl_, "record source").fieldNames();
}
std::int64_t Recordset::rowKey() const { return use(impl_, "record source").rowKey(); }
void Recordset::addNew() { use(impl_, "record source").addNew(); }
void Recordset::edit() { use(impl_, "record source").edit(); }
void Recordset::set(std::string_view name, Value v) {
    use(impl_, "record source").set(name, std::move(v));
}
void Recordset::update() { use(impl_, "record source").update(); }
void Recordset::cancelUpdate() { use(impl_, "record source").cancelUpdate(); }
const std::string& Recordset::file() const { return use(impl_, "record source").file(); }
const std::string& Recordset::source() const { return use(impl_, "record source").source(); }

}  // namespace qor3::db
