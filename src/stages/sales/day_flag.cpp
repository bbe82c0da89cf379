/*
 * Locates a register's day flag file and, while it exists, registers that register's pending
 * sales. Control runs in a fixed order: check the link, look for the file, register and commit,
 * log, delete the flag.
 */
#include "stages/sales/day_flag.h"

#include <stdexcept>
#include <string_view>
#include <vector>

#include "stages/sales/sale_registration.h"
#include "values/text.h"

namespace qor3 {

std::optional<std::string> dayFlagFolder(const std::string& registerPath) {
    const std::vector<std::string_view> pieces = values::splitAtBackslash(registerPath);
    // "\\till3\data\x.mdb" splits into "", "", "till3", "data", "x.mdb", so the host is pieces[2];
    // "\\till3" gives only three pieces.
    if (pieces.size() < 4) return std::nullopt;
    return "\\\\" + std::string(pieces[2]) + "\\cash";
}

std::optional<std::string> dayFlagFile(const std::string& registerPath) {
    const std::optional<std::string> folder = dayFlagFolder(registerPath);
    if (!folder) return std::nullopt;
    return *folder + "\\cisonodati.txt";
}

std::vector<RegisteredSale> consumeDayFlag(const BackOffice& office, log::RunLog& log,
                                           platform::FileSystem& files, platform::EventPump& pump,
                                           const std::string& registerPath, std::int16_t working,
                                           std::int32_t today) {
    pump.yield();
    const std::optional<std::string> file = dayFlagFile(registerPath);
    if (!file)
        throw std::out_of_range("register path \"" + registerPath +
                                "\" splits into fewer than four pieces at \\ (subscript out of "
                                "range)");
    const std::string& flag = *file;
    // A flag file behind a link that leads out of the root is refused, naming the link.
    files.refuseLinkOutOfRoot(flag);
    if (!files.fileExists(flag)) return {};
    std::vector<RegisteredSale> registered;
    {
        // If registering throws, the commit is not reached, nothing is logged as registered and
        // the flag stays for another attempt.
        db::Transaction tx(office.db, office.settings.salesDbPath);
        registered = registerPendingSales(office, log, working, today);
        tx.commit();
    }
    logRegistered(log, pump, working, registered);
    // Deleted last: if this fails, the committed sales are already marked R, so the next pass does
    // not register them twice.
    files.deleteFile(flag);
    return registered;
}

}  // namespace qor3
