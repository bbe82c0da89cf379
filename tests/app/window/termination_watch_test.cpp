// SIGTERM and SIGINT close the window through its own close path. The signals' actions are
// set to "ignore" around each test, so that a watch that fails to take them over cannot end
// the test program.

#include "app/window/termination_watch.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QTimer>
#include <csignal>
#include <stdexcept>
#include <string>

#include "app/window/window_store.h"
#include "app/window_entry.h"

namespace qor3::window {
namespace {

class TerminationWatchTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::signal(SIGTERM, SIG_IGN);
        std::signal(SIGINT, SIG_IGN);
    }
    void TearDown() override {
        std::signal(SIGTERM, SIG_DFL);
        std::signal(SIGINT, SIG_DFL);
    }
    // Lets the notifier see what the handler wrote (a bounded number of passes).
    static void deliver() {
        for (int k = 0; k < 10; ++k) QApplication::processEvents();
    }
};

TEST_F(TerminationWatchTest, StopSignalClosesAnIdleWindowAndTheLog) {
    for (int sig : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(sig == SIGTERM ? "SIGTERM" : "SIGINT");
        WindowStore s(1);
        OpenWindow o(s.ctx);
        o.w.load();
        o.w.show();
        TerminationWatch watch(o.w);
        ASSERT_TRUE(s.ctx.log.isOpen());

        std::raise(sig);
        deliver();

        EXPECT_FALSE(o.w.isVisible());
        EXPECT_FALSE(s.ctx.log.isOpen());
        EXPECT_FALSE(o.w.timer().enabled());
        const std::string log = s.t.logText();
        EXPECT_EQ(log.substr(log.size() - 2), "\r\n");
    }
}

TEST_F(TerminationWatchTest, StopSignalDuringACycleFinishesTheRegisterAndThenCloses) {
    WindowStore s(2);
    s.t.store.writeFile("C:\\kelvo\\qor_cli2.exe", "");
    s.setFlag1(1, 2);
    s.setFlag1(2, 2);
    OpenWindow o(s.ctx);
    o.w.load();
    o.w.show();
    TerminationWatch watch(o.w);

    // Sent at the first point where a stage lets events through.
    bool visibleAfterSignal = false;
    QTimer::singleShot(0, &o.w, [&] {
        std::raise(SIGTERM);
        QApplication::processEvents();
        visibleAfterSignal = o.w.isVisible();
    });
    s.runCycle(o.w);

    EXPECT_TRUE(visibleAfterSignal);  // the close waited for the register
    expectClosedAfterRegisterOne(s, o);
}

TEST_F(TerminationWatchTest, RestoresThePreviousActionsAndIsOneAtATime) {
    WindowStore s(1);
    OpenWindow o(s.ctx);
    {
        TerminationWatch watch(o.w);
        EXPECT_THROW(TerminationWatch second(o.w), std::logic_error);
        struct sigaction now {};
        ::sigaction(SIGTERM, nullptr, &now);
        EXPECT_NE(now.sa_handler, SIG_IGN);
    }
    for (int sig : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(sig);
        struct sigaction now {};
        ::sigaction(sig, nullptr, &now);
        EXPECT_EQ(now.sa_handler, SIG_IGN);
    }
    TerminationWatch again(o.w);  // the slot is free once the first is gone
}

// The program's window entry: a stop signal while the window runs ends runWindow with the
// log complete and closed.
TEST_F(TerminationWatchTest, RunWindowEndsCleanlyOnSigterm) {
    WindowStore s(1);
    s.t.log->close();  // runWindow's start-up opens it
    char arg0[] = "qor3";
    char* argv[] = {arg0, nullptr};
    bool stopped = false;
    QTimer::singleShot(0, [] { std::raise(SIGTERM); });
    // A safety net only: a window the signal did not close would leave the loop running.
    QTimer safety;
    safety.setSingleShot(true);
    QObject::connect(&safety, &QTimer::timeout, [&] {
        stopped = true;
        for (QWidget* w : QApplication::topLevelWidgets()) w->hide();
        QApplication::quit();
    });
    safety.start(20000);

    const int status = runWindow(s.ctx, 1, argv);

    EXPECT_FALSE(stopped) << "the signal did not close the window";
    EXPECT_EQ(status, 0);
    EXPECT_FALSE(s.ctx.log.isOpen());
    const std::string log = s.t.logText();
    EXPECT_TRUE(contains(log, "- Cassa 1 OK\r\n")) << log;
    EXPECT_EQ(log.substr(log.size() - 2), "\r\n");
}

}  // namespace
}  // namespace qor3::window
