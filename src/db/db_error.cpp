/*
 * Joins the parts of a database failure into one message for what(), and keeps each part for
 * separate reading.
 */
#include "db/db_error.h"

namespace qor3::db {
namespace {

// "operation: file: source: field: detail", leaving out the parts that are empty.
std::string compose(const std::string& operation, const std::string& file,
                    const std::string& source, const std::string& field,
                    const std::string& detail) {
    std::string out;
    for (const std::string* part : {&operation, &file, &source, &field, &detail}) {
        if (part->empty()) continue;
        // Testing out rather than the position avoids a leading separator: "a.db" and "locked"
        // alone give "a.db: locked".
        if (!out.empty()) out += ": ";
        out += *part;
    }
    return out;
}

}  // namespace

// The base is initialized before the members, so compose reads the strings before they are moved
// from.
DbError::DbError(std::string operation, std::string file, std::string source, std::string field,
                 std::string detail)
    : std::runtime_error(compose(operation, file, source, field, detail)),
      operation_(std::move(operation)),
      file_(std::move(file)),
      source_(std::move(source)),
      field_(std::move(field)),
      detail_(std::move(detail)) {}

}  // namespace qor3::db
