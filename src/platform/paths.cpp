// Windows paths of the data mapped onto the host folder tree below the root.
//
// Only the backslash separates components, as in the data. The mapping is lexical first
// ("." dropped, ".." climbs) and then each component is looked up without regard to case;
// a path whose ".." would climb out of its drive folder, share or working directory is
// refused, so that no text in the data reaches a file outside the tree it names.

#include "platform/paths.h"

#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <system_error>
#include <vector>

#include "values/text.h"

namespace fs = std::filesystem;

namespace qor3::platform {
namespace {

// The path as a message can carry it: a NUL would cut the message short.
std::string printable(std::string_view text) {
    std::string out;
    for (char c : text) {
        if (c == '\0')
            out += "<NUL>";
        else
            out += c;
    }
    return out;
}

[[noreturn]] void unmappable(std::string_view windowsPath, std::string_view why) {
    throw PlatformError(
        fmt::format("cannot map the path \"{}\" to a host path: {}", printable(windowsPath), why));
}

bool isAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// The entry of `dir` named `name` without regard to case: the exact name when it exists,
// else the first case-insensitive match in name order; nullopt when there is none.
std::optional<std::string> findEntry(const fs::path& dir, const std::string& name) {
    std::error_code ec;
    if (fs::exists(fs::symlink_status(dir / name, ec))) return name;
    std::optional<std::string> best;
    fs::directory_iterator it(dir, ec);
    if (ec) return std::nullopt;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        std::string entry = it->path().filename().string();
        if (values::equalsNoCaseAscii(entry, name) && (!best || entry < *best))
            best = std::move(entry);
    }
    return best;
}

fs::path normalised(const fs::path& p) {
    std::error_code ec;
    fs::path n = fs::weakly_canonical(p, ec);
    if (ec) n = fs::absolute(p, ec).lexically_normal();
    if (n.filename().empty() && n.has_relative_path()) n = n.parent_path();
    return n;
}

// The drive folder of `root` that holds `cwd`: its name and how deep `cwd` lies below it.
struct DriveOfCwd {
    std::string folder;
    std::size_t depth = 0;
};

std::optional<DriveOfCwd> driveHolding(const fs::path& root, const fs::path& cwd) {
    fs::path rel = normalised(cwd).lexically_relative(normalised(root));
    if (rel.empty()) return std::nullopt;
    auto it = rel.begin();
    std::string first = it->string();
    if (first.size() != 1 || !isAsciiLetter(first[0])) return std::nullopt;
    DriveOfCwd drive{first, 0};
    for (++it; it != rel.end(); ++it)
        if (!it->empty()) ++drive.depth;
    return drive;
}

}  // namespace

fs::path defaultRoot() {
    const char* env = std::getenv("QOR3_ROOT");
    if (env != nullptr && *env != '\0') return fs::path(env);
    return fs::path("/var/lib/qor3");
}

PathMapper::PathMapper(fs::path root, fs::path workingDir)
    : root_(std::move(root)), cwd_(std::move(workingDir)) {}

fs::path PathMapper::toHost(std::string_view windowsPath) const {
    if (windowsPath.empty()) unmappable(windowsPath, "the path is empty");
    if (windowsPath.find('\0') != std::string_view::npos)
        unmappable(windowsPath, "the path holds a NUL character");
    // Only the backslash separates; a slash inside a name would separate on the host.
    if (windowsPath.find('/') != std::string_view::npos)
        unmappable(windowsPath, "a name holds a slash, which a host name cannot hold");

    fs::path base = root_;
    std::vector<std::string> comps;  // below `base`, each to be matched without regard to case
    std::size_t floor = 0;           // leading components that ".." may not remove
    std::size_t climb = 0;           // levels that ".." may climb above `base`
    std::string_view rest;

    if (windowsPath.starts_with("\\\\")) {
        auto parts = values::splitAtBackslash(windowsPath.substr(2));
        std::string_view host = parts[0];
        std::string_view share = parts.size() > 1 ? parts[1] : std::string_view{};
        if (host.empty()) unmappable(windowsPath, "a network path without a host");
        if (share.empty()) unmappable(windowsPath, "a network path without a share");
        if (host == "." || host == ".." || share == "." || share == "..")
            unmappable(windowsPath, "a network path whose host or share is \".\" or \"..\"");
        comps = {"UNC", std::string(host), std::string(share)};
        floor = comps.size();
        std::size_t shareEnd = 2 + host.size() + 1 + share.size();
        rest =
            shareEnd < windowsPath.size() ? windowsPath.substr(shareEnd + 1) : std::string_view{};
    } else if (windowsPath.size() >= 2 && isAsciiLetter(windowsPath[0]) && windowsPath[1] == ':') {
        if (windowsPath.size() == 2) unmappable(windowsPath, "a drive without a folder");
        if (windowsPath[2] != '\\')
            unmappable(windowsPath, "a path relative to a drive's current folder");
        comps = {std::string(1, windowsPath[0])};
        floor = 1;
        rest = windowsPath.substr(3);
    } else if (windowsPath[0] == '\\') {
        // From the top of the current drive.
        auto drive = driveHolding(root_, cwd_);
        comps = {drive ? drive->folder : std::string("C")};
        floor = 1;
        rest = windowsPath.substr(1);
    } else {
        base = cwd_;
        if (auto drive = driveHolding(root_, cwd_)) climb = drive->depth;
        rest = windowsPath;
    }

    for (std::string_view part : values::splitAtBackslash(rest)) {
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            if (comps.size() > floor) {
                comps.pop_back();
            } else if (climb > 0) {
                base = normalised(base).parent_path();
                --climb;
            } else {
                unmappable(windowsPath, "\"..\" leads out of the folder tree it names");
            }
            continue;
        }
        comps.emplace_back(part);
    }

    fs::path host = base;
    bool matching = true;
    for (const std::string& comp : comps) {
        if (matching) {
            if (auto found = findEntry(host, comp)) {
                host /= *found;
                continue;
            }
            matching = false;
        }
        host /= comp;
    }
    return host;
}

namespace {

bool within(const fs::path& p, const fs::path& bound) {
    auto [b, q] = std::mismatch(bound.begin(), bound.end(), p.begin(), p.end());
    return b == bound.end();
}

// The places where the administrator may put a link or a mount point that leads anywhere:
// ROOT/UNC, ROOT/UNC/<host>, ROOT/<drive>, ROOT/<drive>/<folder>.
bool administratorsPlace(const std::string& first, std::size_t depth) {
    const bool drive = first.size() == 1 && isAsciiLetter(first[0]);
    return depth <= 2 && (drive || values::equalsNoCaseAscii(first, "UNC"));
}

}  // namespace

fs::path PathMapper::resolve(std::string_view windowsPath) const {
    const fs::path host = toHost(windowsPath);
    fs::path base = root_;
    fs::path rel = host.lexically_relative(root_);
    const bool belowRoot = !rel.empty() && *rel.begin() != "..";
    if (!belowRoot) {
        base = cwd_;
        rel = host.lexically_relative(cwd_);
    }
    fs::path at = normalised(base);
    fs::path bound = at;
    std::string first;
    std::size_t depth = 0;
    bool missing = false;  // from here on nothing exists, so no link can lead away
    for (const fs::path& part : rel) {
        if (part.empty() || part == ".") continue;
        fs::path next = at / part;
        if (++depth == 1) first = part.string();
        std::error_code ec;
        if (missing || !fs::is_symlink(fs::symlink_status(next, ec))) {
            missing = missing || ec || !fs::exists(fs::symlink_status(next, ec));
            at = std::move(next);
            continue;
        }
        fs::path target = fs::weakly_canonical(next, ec);
        if (ec) target = next;
        if (belowRoot && administratorsPlace(first, depth)) {
            bound = target;
        } else if (!within(target, bound)) {
            throw PlatformError(
                fmt::format("the path \"{}\" leads outside the root folder: {} is a link to {}",
                            printable(windowsPath), next.string(), target.string()));
        }
        at = std::move(target);
    }
    return at;
}

std::string PathMapper::currentDrive() const {
    if (auto drive = driveHolding(root_, cwd_))
        return std::string(1, values::lowerAscii(drive->folder[0]));
    return "c";
}

std::optional<fs::path> existingFile(const PathMapper& paths, std::string_view windowsPath) {
    fs::path host;
    try {
        host = paths.resolve(windowsPath);
    } catch (const PlatformError&) {
        return std::nullopt;
    }
    // A folder is not a file, as on Windows.
    std::error_code ec;
    auto st = fs::status(host, ec);
    if (ec || !fs::exists(st) || fs::is_directory(st)) return std::nullopt;
    return host;
}

bool fileExists(const PathMapper& paths, std::string_view windowsPath) {
    return existingFile(paths, windowsPath).has_value();
}

void deleteFile(const PathMapper& paths, std::string_view windowsPath) {
    const fs::path host = paths.resolve(windowsPath);
    // unlink, not remove: a folder of the same name must not go.
    if (::unlink(host.c_str()) != 0) {
        int err = errno;
        throw PlatformError(fmt::format("cannot delete \"{}\" ({}): {}", windowsPath, host.string(),
                                        std::strerror(err)));
    }
}

}  // namespace qor3::platform
