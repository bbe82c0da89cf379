/*
 * Ties each kind to its two names and its DDL through one table, which the lookups in both
 * directions read.
 */
#include "layouts.h"

#include "demo_ddl.h"

namespace qor3::migrate {

namespace {
struct KindNames {
    Kind kind;
    const char* name;
    const char* file;
};
constexpr KindNames kKinds[] = {{Kind::Company, "company", "kelvo"},
                                {Kind::Main, "main", "dati"},
                                {Kind::Sales, "sales", "vendite"},
                                {Kind::Loyalty, "loyalty", "fidel"},
                                {Kind::Register, "register", "cassa"}};

// The last return is reached only by a value outside the table, which then counts as Company.
const KindNames& namesOf(Kind kind) {
    for (const auto& k : kKinds)
        if (k.kind == kind) return k;
    return kKinds[0];
}
}  // namespace

std::optional<Kind> kindNamed(std::string_view name) {
    // The match is exact, case included: "main" and "dati" both give Kind::Main, "Main" gives
    // nullopt.
    for (const auto& k : kKinds)
        if (name == k.name || name == k.file) return k.kind;
    return std::nullopt;
}

std::string kindName(Kind kind) { return namesOf(kind).name; }

std::string_view layoutDdl(Kind kind) { return demo::ddlOf(namesOf(kind).file); }

}  // namespace qor3::migrate
