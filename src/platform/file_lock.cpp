#include "platform/file_lock.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "platform/platform_error.h"

namespace qor3::platform {
namespace {

// The holder writes its id right after taking the lock; a process refused in that moment
// reads an empty file, so it looks again for a little while.
constexpr int kHolderReads = 50;
constexpr std::chrono::milliseconds kHolderReadPause{2};

[[noreturn]] void fail(const std::filesystem::path& file, const char* what, int error) {
    throw FileError(
        fmt::format("cannot {} the lock file {}: {}", what, file.string(), std::strerror(error)),
        file, error);
}

// The process id written in the file: its digits up to the line end, "" while there is no
// whole line of digits.
std::string readHolder(int fd) {
    std::array<char, 32> buf{};
    const ssize_t got = ::pread(fd, buf.data(), buf.size(), 0);
    if (got <= 0) return "";
    std::string text(buf.data(), static_cast<std::size_t>(got));
    const std::size_t end = text.find('\n');
    if (end == 0 || end == std::string::npos) return "";
    text.resize(end);
    for (char c : text)
        if (c < '0' || c > '9') return "";
    return text;
}

void writeHolder(int fd) {
    const std::string id = std::to_string(::getpid()) + "\n";
    // Only the message of a process refused depends on it: a failed write leaves it
    // without the id and changes nothing else.
    if (::ftruncate(fd, 0) == 0) (void)!::pwrite(fd, id.data(), id.size(), 0);
}

}  // namespace

FileLock::FileLock(std::filesystem::path hostFile) : file_(std::move(hostFile)) {
    fd_ = ::open(file_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK,
                 0644);
    if (fd_ < 0) fail(file_, "open", errno);
    struct stat st {};
    if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd_);
        fd_ = -1;
        fail(file_, "use", EINVAL);
    }
    int rc = 0;
    do {
        rc = ::flock(fd_, LOCK_EX | LOCK_NB);
    } while (rc != 0 && errno == EINTR);
    if (rc == 0) {
        held_ = true;
        writeHolder(fd_);
        return;
    }
    const int error = errno;
    if (error != EWOULDBLOCK) {
        ::close(fd_);
        fd_ = -1;
        fail(file_, "lock", error);
    }
    for (int k = 0; k < kHolderReads && holder_.empty(); ++k) {
        if (k > 0) std::this_thread::sleep_for(kHolderReadPause);
        holder_ = readHolder(fd_);
    }
}

FileLock::~FileLock() {
    if (fd_ >= 0) ::close(fd_);
}

}  // namespace qor3::platform
