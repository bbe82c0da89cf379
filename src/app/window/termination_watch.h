#pragma once
// Turns SIGTERM and SIGINT into a close request of the window, so that a service stop or a
// Ctrl-C ends the program as the exit button does: a cycle finishes its current register
// first, then the log and every database are closed.
//
// The signal handler only writes a byte to a pipe; a socket notifier on the other end asks
// the window to close from the event loop (including the loops of a message box and of a
// stage letting events through). One watch at a time; it restores the previous handlers
// when destroyed.

#include <QObject>
#include <csignal>
#include <memory>

class QSocketNotifier;
class QWidget;

namespace qor3::window {

class TerminationWatch : public QObject {
    Q_OBJECT

  public:
    // Installs the handlers. Throws std::system_error when the pipe or a handler cannot be
    // set up, std::logic_error when another watch is installed.
    explicit TerminationWatch(QWidget& window);
    ~TerminationWatch() override;
    TerminationWatch(const TerminationWatch&) = delete;
    TerminationWatch& operator=(const TerminationWatch&) = delete;

  private:
    void signalled();

    QWidget& window_;
    int readEnd_ = -1;
    int writeEnd_ = -1;
    struct sigaction previousTerm_ {};
    struct sigaction previousInt_ {};
    std::unique_ptr<QSocketNotifier> notifier_;
};

}  // namespace qor3::window
