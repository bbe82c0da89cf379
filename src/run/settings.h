#pragma once
// What start-up settles for the run: the back office's databases, the company, the register
// count, the log file and the drive folder. Read-only once start-up has run.

#include <cstdint>
#include <string>

namespace qor3 {

struct RunSettings {
    std::string mainDbPath, salesDbPath, loyaltyDbPath;
    std::int16_t companyCode = 0;
    std::int32_t registerCount = 0;
    std::string logFile;
    std::string driveFolder;
};

}  // namespace qor3
