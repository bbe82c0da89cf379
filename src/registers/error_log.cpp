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

void keepLastError(Context& ctx, std::int16_t i, std::string text) {
    if (const auto n = RegisterNumber::of(i)) ctx.run.status[n->slot()].lastError = std::move(text);
}

// The host file of a Windows path, absolute, "" when it cannot be mapped.
std::string hostOf(const Context& ctx, const std::string& windowsPath) {
    if (windowsPath.empty()) return "";
    try {
        return std::filesystem::absolute(ctx.platform.paths.toHost(windowsPath))
            .lexically_normal()
            .string();
    } catch (const std::exception&) {
        return "";
    }
}

}  // namespace

std::string placeOf(const Context& ctx, const std::string& windowsPath) {
    const std::string shown = values::printable(windowsPath);
    const std::string host = hostOf(ctx, windowsPath);
    return host.empty() ? shown + ": " : host + " (" + shown + "): ";
}

std::string missingFile(const Context& ctx, const std::string& windowsPath) {
    const std::string host = hostOf(ctx, windowsPath);
    struct stat st {};
    std::string why = "file not found";
    if (!host.empty() && ::stat(host.c_str(), &st) != 0) {
        const int err = errno;
        why = (err == ENOENT || err == ENOTDIR ? "file not found (" : "cannot be read (") +
              db::systemReason(err) + ")";
    } else if (!host.empty() && !S_ISREG(st.st_mode)) {
        why = "not a file";
    }
    return placeOf(ctx, windowsPath) + why;
}

std::string refusalText(const Context& ctx, int i, const std::string& message) {
    const auto n = RegisterNumber::ofRegister(i);
    const std::string path = n ? ctx.run.registerPaths[n->slot()] : "";
    return (path.empty() ? "" : placeOf(ctx, path)) + values::printable(message);
}

std::string operatorText(const Context& ctx, const std::exception& e) {
    if (const auto* db = dynamic_cast<const db::DbError*>(&e))
        return values::printable(
            db->operatorText(db->hostFile().empty() ? hostOf(ctx, db->file()) : ""));
    return values::printable(e.what());
}

void logRegisterError(Context& ctx, std::int16_t i, std::string_view what) {
    ctx.log.stamped("- ERRORE cassa " + std::to_string(i) + ": " + std::string(what));
    keepLastError(ctx, i, values::printable(what));
}

void logRegisterError(Context& ctx, std::int16_t i, const std::exception& e) {
    ctx.log.stamped("- ERRORE cassa " + std::to_string(i) + ": " + std::string(e.what()));
    keepLastError(ctx, i, operatorText(ctx, e));
}

}  // namespace qor3
