#pragma once
// Where a register leaves its day flag file: "cisonodati.txt" in the folder "cash" of the
// share of the register's host, the third piece of its database path split at "\"
// (\\host\share\...).

#include <optional>
#include <string>

namespace qor3 {

// "\\host\cash", or nullopt when the path splits into fewer than four pieces.
std::optional<std::string> dayFlagFolder(const std::string& registerPath);

// "\\host\cash\cisonodati.txt", or nullopt as above.
std::optional<std::string> dayFlagFile(const std::string& registerPath);

}  // namespace qor3
