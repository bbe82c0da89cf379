#pragma once
// The kinds of database a store has, each with its layout: the DDL of sql/<file>.sql,
// built into the program.

#include <optional>
#include <string>
#include <string_view>

namespace qor3::migrate {

enum class Kind { Company, Main, Sales, Loyalty, Register };

// "company", "main", "sales", "loyalty", "register" (or the layout's file name: "kelvo",
// "dati", "vendite", "fidel", "cassa"); nullopt for anything else.
std::optional<Kind> kindNamed(std::string_view name);
std::string kindName(Kind kind);
std::string_view layoutDdl(Kind kind);

}  // namespace qor3::migrate
