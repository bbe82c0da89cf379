#include "app/hangup_notice.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>

namespace qor3::app {
namespace {

char notice[512];
std::size_t noticeLength = 0;

extern "C" void onHangup(int) {
    const int saved = errno;
    // write(2) is safe in a signal handler; a short write loses only the notice.
    [[maybe_unused]] const ssize_t n = ::write(STDERR_FILENO, notice, noticeLength);
    errno = saved;
}

}  // namespace

void installHangupNotice(const std::string& line) {
    noticeLength = std::min(line.size(), sizeof notice);
    std::memcpy(notice, line.data(), noticeLength);
    struct sigaction action {};
    action.sa_handler = onHangup;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGHUP, &action, nullptr);
}

}  // namespace qor3::app
