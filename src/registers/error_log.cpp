#include "registers/error_log.h"

#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "db/db_error.h"
#include "run/register_number.h"
#include "values/text.h"

namespace qor3 {
namespace {

// The host file of a Windows path, absolute, "" when it cannot be mapped.
std::string hostOf(const platform::PathMapper& paths, const std::string& windowsPath) {
    if (windowsPath.empty()) return "";
    try {
        return std::filesystem::absolute(paths.toHost(windowsPath)).lexically_normal().string();
    } catch (const std::exception&) {
        return "";
    }
}

}  // namespace

std::string placeOf(const platform::PathMapper& paths, const std::string& windowsPath) {
    const std::string shown = values::printable(windowsPath);
    const std::string host = hostOf(paths, windowsPath);
    return host.empty() ? shown + ": " : host + " (" + shown + "): ";
}

std::string missingFile(const platform::PathMapper& paths, const std::string& windowsPath) {
    const std::string host = hostOf(paths, windowsPath);
    struct stat st {};
    std::string why = "file not found";
    if (!host.empty() && ::stat(host.c_str(), &st) != 0) {
        const int err = errno;
        why = (err == ENOENT || err == ENOTDIR ? "file not found (" : "cannot be read (") +
              db::systemReason(err) + ")";
    } else if (!host.empty() && !S_ISREG(st.st_mode)) {
        why = "not a file";
    }
    return placeOf(paths, windowsPath) + why;
}

std::string refusalPlace(const platform::PathMapper& paths, const std::string& registerPath) {
    return registerPath.empty() ? "" : placeOf(paths, registerPath);
}

std::string refusalText(const std::string& place, const std::string& message) {
    return place + values::printable(message);
}

std::string refusalText(const platform::PathMapper& paths, const std::string& registerPath,
                        const std::string& message) {
    return refusalText(refusalPlace(paths, registerPath), message);
}

std::string operatorText(const platform::PathMapper& paths, const std::exception& e) {
    if (const auto* db = dynamic_cast<const db::DbError*>(&e))
        return values::printable(
            db->operatorText(db->hostFile().empty() ? hostOf(paths, db->file()) : ""));
    return values::printable(e.what());
}

std::string logRegisterError(log::RunLog& log, std::int16_t i, std::string_view what) {
    log.stamped("- ERRORE cassa " + std::to_string(i) + ": " + std::string(what));
    return values::printable(what);
}

std::string logRegisterError(log::RunLog& log, const platform::PathMapper& paths, std::int16_t i,
                             const std::exception& e) {
    log.stamped("- ERRORE cassa " + std::to_string(i) + ": " + std::string(e.what()));
    return operatorText(paths, e);
}

}  // namespace qor3
