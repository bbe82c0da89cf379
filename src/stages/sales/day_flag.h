#pragma once
// The register's day flag file and the day registration it asks for. A register leaves
// "cisonodati.txt" in the folder "cash" of the share of the register's host, the third piece
// of its database path split at "\" (\\host\share\...); while it is there, the register's
// sales still to register are registered, and the file is deleted once they are committed.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "log/run_log.h"
#include "platform/interfaces.h"
#include "run/turn.h"
#include "stages/sales/sale_registration.h"

namespace qor3 {

// "\\host\cash", or nullopt when the path splits into fewer than four pieces.
std::optional<std::string> dayFlagFolder(const std::string& registerPath);

// "\\host\cash\cisonodati.txt", or nullopt as above.
std::optional<std::string> dayFlagFile(const std::string& registerPath);

// The day registration: when the day flag file of the register at `registerPath` is there,
// registers the sales of register `working` still to register up to `today` (a day number)
// in one transaction of the sales database, logs them once committed, then deletes the
// file. Lets the window handle its pending events first. Fails (std::out_of_range) when the
// path splits into fewer than four pieces; a flag file behind a link that leads out of the
// root is refused, naming the link. Returns the sales registered.
std::vector<RegisteredSale> consumeDayFlag(const BackOffice& office, log::RunLog& log,
                                           platform::FileSystem& files, platform::EventPump& pump,
                                           const std::string& registerPath, std::int16_t working,
                                           std::int32_t today);

}  // namespace qor3
