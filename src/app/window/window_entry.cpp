#include "app/window_entry.h"

#include <QApplication>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <system_error>

#include "app/relay.h"
#include "app/window/display.h"
#include "app/window/program_icons.h"
#include "app/window/status_window.h"
#include "app/window/termination_watch.h"

namespace qor3 {

// QOR3_SCREENSHOT=FILE makes the window save a PNG of itself to FILE after start-up and
// after every cycle.
int runWindow(AppContext& ctx, int argc, char** argv) {
    if (!window::hasDisplay([](const char* name) { return std::getenv(name); })) {
        std::cout.flush();
        std::cerr << "qor3: no display found; --headless runs without a window\n";
        return 2;
    }

    // Qt keeps a reference to the count for the life of the application.
    int qtArgc = argc;
    std::unique_ptr<QApplication> ownApp;
    if (QApplication::instance() == nullptr) ownApp = std::make_unique<QApplication>(qtArgc, argv);
    QApplication::setApplicationName("QOR3");
    QApplication::setWindowIcon(window::programIcon());

    window::StatusWindow statusWindow(ctx);
    if (const char* shot = std::getenv("QOR3_SCREENSHOT"); shot != nullptr && *shot != '\0')
        statusWindow.setScreenshotPath(QString::fromLocal8Bit(shot));
    // Message boxes and yields of the stages go to the window while it exists.
    app::ScopedRoute route(ctx, &statusWindow.messageBox(), &statusWindow.eventPump());
    // SIGTERM and SIGINT close the window as the exit button does, from start-up on.
    std::unique_ptr<window::TerminationWatch> watch;
    try {
        watch = std::make_unique<window::TerminationWatch>(statusWindow);
    } catch (const std::system_error& e) {
        std::cerr << "qor3: " << e.what() << "; a stop signal ends the program at once\n";
    }

    statusWindow.load();
    if (ctx.window.closeRequested) return 0;  // closed while start-up held a message box
    statusWindow.show();
    QApplication::exec();
    return 0;
}

}  // namespace qor3
