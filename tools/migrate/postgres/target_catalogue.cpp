#include "target_catalogue.h"

#include "names.h"
#include "values/text.h"

namespace qor3::migrate::pg {

namespace {

// The field's base type (a domain's own base type) and its modifier.
constexpr const char* kFields =
    "SELECT c.relname, a.attname, format_type(a.atttypid, a.atttypmod), "
    "  (CASE WHEN t.typtype = 'd' THEN t.typbasetype ELSE t.oid END)::int8, "
    "  CASE WHEN t.typtype = 'd' THEN t.typtypmod ELSE a.atttypmod END, "
    "  a.attgenerated <> '', "
    "  a.attidentity <> '' OR pg_get_serial_sequence(quote_ident(n.nspname) || '.' || "
    "    quote_ident(c.relname), a.attname) IS NOT NULL "
    "FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace "
    "JOIN pg_attribute a ON a.attrelid = c.oid AND a.attnum > 0 AND NOT a.attisdropped "
    "JOIN pg_type t ON t.oid = a.atttypid "
    "WHERE n.nspname = $1 AND c.relkind = 'r' "
    "ORDER BY c.relname, a.attnum";

std::optional<FieldKind> kindOf(long long baseType, int typmod) {
    switch (baseType) {
        case 20:
            return FieldKind{FieldType::BigInt};
        case 23:
            return FieldKind{FieldType::Integer};
        case 21:
            return FieldKind{FieldType::SmallInt};
        case 701:
            return FieldKind{FieldType::Double};
        case 700:
            return FieldKind{FieldType::Real};
        case 1700:
            return FieldKind{FieldType::Numeric};
        case 25:
            return FieldKind{FieldType::Text};
        case 1043:  // varchar(n) keeps n + 4 as its modifier
            return FieldKind{FieldType::Text, typmod >= 4 ? typmod - 4 : -1};
        case 17:
            return FieldKind{FieldType::Bytea};
        case 3802:
            return FieldKind{FieldType::Json};
        default:  // char(n) pads, the others are no type of the back office
            return std::nullopt;
    }
}

}  // namespace

std::string TargetTable::qualified() const {
    return values::quoteIdentifier(schema) + "." + values::quoteIdentifier(name);
}

const TargetField* TargetTable::field(const std::string& wanted) const {
    for (const auto& f : fields)
        if (sameName(f.name, wanted)) return &f;
    return nullptr;
}

std::optional<std::vector<TargetTable>> readSchema(Link& link, const std::string& schema) {
    if (link.query("SELECT 1 FROM pg_namespace WHERE nspname = $1", {schema},
                   "reading the catalogue")
            .empty())
        return std::nullopt;
    std::vector<TargetTable> tables;
    for (const auto& row : link.query(kFields, {schema}, "reading the catalogue of " + schema)) {
        if (tables.empty() || tables.back().name != *row[0])
            tables.push_back(TargetTable{schema, *row[0], {}});
        TargetField f;
        f.name = *row[1];
        f.typeName = *row[2];
        f.kind = kindOf(std::stoll(*row[3]), std::stoi(*row[4]));
        f.generated = *row[5] == "t";
        f.sequence = *row[6] == "t";
        tables.back().fields.push_back(std::move(f));
    }
    return tables;
}

}  // namespace qor3::migrate::pg
