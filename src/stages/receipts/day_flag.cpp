/*
 * Derives the flag file's location from the register path's text alone, without touching the disk.
 */
#include "stages/receipts/day_flag.h"

#include <string_view>
#include <vector>

#include "values/text.h"

namespace qor3 {

// The two leading backslashes give empty pieces 0 and 1, so \\srv\data\x.db yields \\srv\cash.
std::optional<std::string> dayFlagFolder(const std::string& registerPath) {
    const std::vector<std::string_view> pieces = values::splitAtBackslash(registerPath);
    if (pieces.size() < 4) return std::nullopt;
    return "\\\\" + std::string(pieces[2]) + "\\cash";
}

std::optional<std::string> dayFlagFile(const std::string& registerPath) {
    const std::optional<std::string> folder = dayFlagFolder(registerPath);
    if (!folder) return std::nullopt;
    return *folder + "\\cisonodati.txt";
}

}  // namespace qor3
