#include "platform/host_files.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace qor3::platform {
namespace {

// Appends with write(2) on a descriptor opened O_APPEND. Every append is whole or not there:
// a short write (a full disk, a file size limit) is cut back to where the append began, so
// that the file never ends in a part of a line and the next append starts a line of its own.
class HostAppendFile : public AppendFile {
  public:
    HostAppendFile(int fd, std::filesystem::path host) : fd_(fd), host_(std::move(host)) {}
    ~HostAppendFile() override { ::close(fd_); }
    HostAppendFile(const HostAppendFile&) = delete;
    HostAppendFile& operator=(const HostAppendFile&) = delete;

    void append(std::string_view bytes) override {
        const off_t start = ::lseek(fd_, 0, SEEK_END);
        if (start < 0) fail(errno);
        std::size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                const int err = n < 0 ? errno : ENOSPC;
                // Undone: the file is cut back to where this append began.
                if (done > 0 && ::ftruncate(fd_, start) != 0) {
                    const int cut = errno;
                    throw FileError(
                        fmt::format("cannot write to {}: {}; the part written could "
                                    "not be removed: {}",
                                    host_.string(), std::strerror(err), std::strerror(cut)),
                        host_, err);
                }
                fail(err);
            }
            done += static_cast<std::size_t>(n);
        }
    }

  private:
    [[noreturn]] void fail(int err) const {
        throw FileError(fmt::format("cannot write to {}: {}", host_.string(), std::strerror(err)),
                        host_, err);
    }
    int fd_;
    std::filesystem::path host_;
};

// A file that is no folder and no link is at `host` (lstat: a link put there since is
// resolved again, as is everything else).
bool plainFileAt(const std::filesystem::path& host) {
    struct stat st {};
    return ::lstat(host.c_str(), &st) == 0 && !S_ISDIR(st.st_mode) && !S_ISLNK(st.st_mode);
}

}  // namespace

bool HostFileSystem::fileExists(std::string_view windowsPath) const {
    const bool same = lastFound_ && lastFound_->windowsPath == windowsPath;
    if (same && plainFileAt(lastFound_->host)) return true;
    std::optional<std::filesystem::path> host = existingFile(paths_, windowsPath);
    if (host)
        lastFound_ = FoundFile{std::string(windowsPath), std::move(*host)};
    else if (same)
        lastFound_.reset();
    return host.has_value();
}

bool HostFileSystem::isExecutable(std::string_view windowsPath) const {
    std::filesystem::path host;
    try {
        host = paths_.toHost(windowsPath);
    } catch (const PlatformError&) {
        return false;
    }
    // Follows links and asks for the real user id; a missing file answers false.
    return ::access(host.c_str(), X_OK) == 0;
}

void HostFileSystem::refuseLinkOutOfRoot(std::string_view windowsPath) const {
    // Both mapping failures and outward links throw PlatformError from resolve, so mapping is
    // tried alone first; only the link error then reaches the caller.
    try {
        (void)paths_.toHost(windowsPath);
    } catch (const PlatformError&) {
        return;  // not mappable: nothing there to lead anywhere
    }
    (void)paths_.resolve(windowsPath);
}

void HostFileSystem::deleteFile(std::string_view windowsPath) {
    platform::deleteFile(paths_, windowsPath);
}

std::unique_ptr<AppendFile> HostFileSystem::openForAppend(std::string_view windowsPath) {
    const std::filesystem::path host = paths_.toHost(windowsPath);
    // The caller writes its own line ends. O_CLOEXEC: not inherited by the loaders.
    const int fd = ::open(host.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd < 0) {
        const int err = errno;
        throw FileError(fmt::format("cannot open {}: {}", host.string(), std::strerror(err)), host,
                        err);
    }
    return std::make_unique<HostAppendFile>(fd, host);
}

std::filesystem::path HostFileSystem::hostPath(std::string_view windowsPath) const {
    return paths_.toHost(windowsPath);
}

std::filesystem::perms createdFileMode() {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return static_cast<std::filesystem::perms>(0666 & ~mask);
}

void HostFileSystem::replaceFile(const std::filesystem::path& host, std::string_view bytes,
                                 std::filesystem::perms mode) {
    // A name the file's readers pass over (a collector takes only names ending ".prom", say).
    const std::filesystem::path temporary =
        host.parent_path() / fmt::format(".{}.{}", host.filename().string(), ::getpid());
    auto fail = [&](int err, int fd) {
        if (fd >= 0) ::close(fd);
        ::unlink(temporary.c_str());
        throw FileError(fmt::format("cannot write {}: {}", host.string(), std::strerror(err)), host,
                        err);
    };
    const int fd =
        ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) fail(errno, -1);
    if (::fchmod(fd, static_cast<mode_t>(mode)) != 0) fail(errno, fd);
    for (std::size_t done = 0; done < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) fail(errno, fd);
        done += static_cast<std::size_t>(n);
    }
    // No fsync: the file is rewritten at the next cycle, and a reader meanwhile sees the
    // old file or the new one.
    if (::close(fd) != 0) fail(errno, -1);
    if (::rename(temporary.c_str(), host.c_str()) != 0) fail(errno, -1);
}

}  // namespace qor3::platform
