#include "stages/receipts/day_flag.h"

#include <vector>

namespace qor3 {

namespace {

std::vector<std::string> splitAtBackslash(const std::string& path) {
    std::vector<std::string> pieces;
    if (path.empty()) return pieces;
    std::size_t start = 0;
    for (std::size_t pos; (pos = path.find('\\', start)) != std::string::npos; start = pos + 1)
        pieces.push_back(path.substr(start, pos - start));
    pieces.push_back(path.substr(start));
    return pieces;
}

}  // namespace

std::optional<std::string> dayFlagFolder(const std::string& registerPath) {
    const std::vector<std::string> pieces = splitAtBackslash(registerPath);
    if (pieces.size() < 4) return std::nullopt;
    return "\\\\" + pieces[2] + "\\cash";
}

std::optional<std::string> dayFlagFile(const std::string& registerPath) {
    const std::optional<std::string> folder = dayFlagFolder(registerPath);
    if (!folder) return std::nullopt;
    return *folder + "\\cisonodati.txt";
}

}  // namespace qor3
