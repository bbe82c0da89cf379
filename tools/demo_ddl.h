#pragma once
// The DDL of sql/<kind>.sql, built into the program so that it runs without the source tree.

#include <string_view>

namespace qor3::demo {

// kind: "kelvo", "dati", "vendite", "fidel", "cassa". Throws std::invalid_argument otherwise.
std::string_view ddlOf(std::string_view kind);

}  // namespace qor3::demo
