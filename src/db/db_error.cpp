/*
 * Builds the database layer's errors and their two texts. Both raise() overloads copy the parts of
 * an Origin into strings, so the error outlives it, and end in the full DbError constructor. That
 * constructor composes what() once, while operatorText() assembles its text from the stored parts
 * at each call.
 */
#include "db/db_error.h"

#include <cstring>
#include <utility>

#include "db/origin.h"

namespace qor3::db {
namespace {

// "operation: file: source: field: detail", leaving out the parts that are empty.
std::string compose(const std::string& operation, const std::string& file,
                    const std::string& source, const std::string& field,
                    const std::string& detail) {
    std::string out;
    for (const std::string* part : {&operation, &file, &source, &field, &detail}) {
        if (part->empty()) continue;
        // The separator goes in only after a part was written, so skipped parts leave no stray
        // colon: operation "open", file "a.db" and detail "locked" give "open: a.db: locked".
        if (!out.empty()) out += ": ";
        out += *part;
    }
    return out;
}

}  // namespace

// The base class is initialised before the members, so compose() reads the arguments before the
// moves empty them. hostFile and reason stay out of what().
DbError::DbError(ErrorKind kind, std::string operation, std::string file, std::string source,
                 std::string field, std::string detail, std::string hostFile, std::string reason)
    : std::runtime_error(compose(operation, file, source, field, detail)),
      kind_(kind),
      operation_(std::move(operation)),
      file_(std::move(file)),
      source_(std::move(source)),
      field_(std::move(field)),
      detail_(std::move(detail)),
      hostFile_(std::move(hostFile)),
      reason_(std::move(reason)) {}

DbError::DbError(std::string operation, std::string file, std::string source, std::string field,
                 std::string detail, std::string hostFile, std::string reason)
    : DbError(ErrorKind::Engine, std::move(operation), std::move(file), std::move(source),
              std::move(field), std::move(detail), std::move(hostFile), std::move(reason)) {}

std::string DbError::operatorText(std::string_view hostFile) const {
    const std::string host = hostFile_.empty() ? std::string(hostFile) : hostFile_;
    std::string out = operation_;
    auto add = [&out](const std::string& part) {
        if (part.empty()) return;
        if (!out.empty()) out += ": ";
        out += part;
    };
    // Host "/data/a.db" with file "a.db" gives "/data/a.db (a.db)"; equal names, or only one
    // known, give a single name.
    if (!host.empty() && !file_.empty() && host != file_)
        add(host + " (" + file_ + ")");
    else
        add(host.empty() ? file_ : host);
    if (!field_.empty()) add("field " + field_);
    add(detail_);
    // A reason that the detail already contains is not repeated.
    if (!reason_.empty() && detail_.find(reason_) == std::string::npos)
        out += (detail_.empty() ? "" : " ") + ("(" + reason_ + ")");
    return out;
}

// Copied at once, because a later strerror call may overwrite its buffer.
std::string systemReason(int error) { return error == 0 ? std::string() : std::strerror(error); }

void raise(const Origin& where, ErrorKind kind, std::string detail, std::string reason) {
    throw DbError(kind, std::string(where.operation), std::string(where.file),
                  std::string(where.source), std::string(where.field), std::move(detail),
                  std::string(where.host), std::move(reason));
}

void raise(const Origin& where, std::string detail, std::string reason) {
    raise(where, ErrorKind::Engine, std::move(detail), std::move(reason));
}

}  // namespace qor3::db
