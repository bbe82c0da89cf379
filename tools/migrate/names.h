#pragma once
// Table and column names compared without regard to case, as the old engine compares them:
// ASCII letters and the Latin-1 letters (À..Þ against à..þ), which the store's Italian
// names use ("SOCIETÀ" is "società").

#include <string>
#include <string_view>

namespace qor3::migrate {

std::string foldName(std::string_view name);
bool sameName(std::string_view a, std::string_view b);

}  // namespace qor3::migrate
