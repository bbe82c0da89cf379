#pragma once
// The tables of one back-office schema on the server, with each field's type as the
// server's catalogue gives it (a domain by its base type).

#include <optional>
#include <string>
#include <vector>

#include "pg_link.h"
#include "pg_value.h"

namespace qor3::migrate::pg {

struct TargetField {
    std::string name;
    std::string typeName;           // as the server writes it, for messages
    std::optional<FieldKind> kind;  // nullopt: a type the move does not write
    bool generated = false;         // GENERATED ALWAYS AS (...) STORED: written by the server
    bool sequence = false;          // an identity or serial: its sequence follows the copy
};

struct TargetTable {
    std::string schema;
    std::string name;
    std::vector<TargetField> fields;

    std::string qualified() const;  // "schema"."name", quoted for SQL
    std::string label() const { return schema + "." + name; }
    const TargetField* field(const std::string& name) const;  // by folded name
};

// nullopt when the schema does not exist; else its ordinary tables by name.
std::optional<std::vector<TargetTable>> readSchema(Link& link, const std::string& schema);

}  // namespace qor3::migrate::pg
