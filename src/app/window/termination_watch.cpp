#include "app/window/termination_watch.h"

#include <fcntl.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <QWidget>
#include <atomic>
#include <cerrno>
#include <stdexcept>
#include <system_error>

namespace qor3::window {
namespace {

// The write end of the installed watch's pipe. A signal handler can reach nothing but
// static storage, so this one descriptor lives here rather than in the context.
std::atomic<int> signalPipe{-1};

extern "C" void onTerminationSignal(int) {
    const int saved = errno;
    const int fd = signalPipe.load();
    if (fd >= 0) {
        const char byte = 1;
        // Non-blocking: a full pipe already holds a pending close request.
        [[maybe_unused]] const ssize_t n = ::write(fd, &byte, 1);
    }
    errno = saved;
}

[[noreturn]] void fail(const char* what) {
    throw std::system_error(errno, std::generic_category(), what);
}

}  // namespace

TerminationWatch::TerminationWatch(QWidget& window) : window_(window) {
    int fds[2];
    if (::pipe2(fds, O_NONBLOCK | O_CLOEXEC) != 0) fail("cannot create the signal pipe");
    readEnd_ = fds[0];
    writeEnd_ = fds[1];
    int none = -1;
    if (!signalPipe.compare_exchange_strong(none, writeEnd_)) {
        ::close(readEnd_);
        ::close(writeEnd_);
        throw std::logic_error("a termination watch is already installed");
    }

    struct sigaction action {};
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    if (::sigaction(SIGTERM, &action, &previousTerm_) != 0) {
        const int e = errno;
        signalPipe.store(-1);
        ::close(readEnd_);
        ::close(writeEnd_);
        errno = e;
        fail("cannot handle SIGTERM");
    }
    if (::sigaction(SIGINT, &action, &previousInt_) != 0) {
        const int e = errno;
        ::sigaction(SIGTERM, &previousTerm_, nullptr);
        signalPipe.store(-1);
        ::close(readEnd_);
        ::close(writeEnd_);
        errno = e;
        fail("cannot handle SIGINT");
    }

    notifier_ = std::make_unique<QSocketNotifier>(readEnd_, QSocketNotifier::Read);
    connect(notifier_.get(), &QSocketNotifier::activated, this, &TerminationWatch::signalled);
}

TerminationWatch::~TerminationWatch() {
    ::sigaction(SIGTERM, &previousTerm_, nullptr);
    ::sigaction(SIGINT, &previousInt_, nullptr);
    signalPipe.store(-1);
    notifier_.reset();
    ::close(readEnd_);
    ::close(writeEnd_);
}

void TerminationWatch::signalled() {
    char buffer[64];
    while (::read(readEnd_, buffer, sizeof buffer) > 0) {
    }
    // The window's own close path: while start-up or a cycle runs it only notes the
    // request, and closes as soon as the work is over.
    window_.close();
}

}  // namespace qor3::window
