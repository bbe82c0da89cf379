#pragma once
// A store with a context built as the program builds it, and a window over it routed as
// runWindow routes it; shared by the window tests.

#include <gtest/gtest.h>

#include <string>

#include "app/relay.h"
#include "app/window/status_window.h"
#include "fixtures/test_context.h"

namespace qor3::window {

using qor3::testing::TempStore;
using qor3::testing::TestContext;

inline bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// A store with a context built as the program builds it: message boxes and yields pass
// through relays, which the window takes over. Start-up is left to the window.
struct WindowStore {
    explicit WindowStore(int registers, bool standard = true) : t(registers, standard) {}

    void setFlag1(int i, int value) {
        t.store.exec(TempStore::registerPath(i), "update Semafori set Flag1 = ?", {value});
    }
    int flag1(int i) {
        return static_cast<int>(
            t.store.query(TempStore::registerPath(i), "select Flag1 from Semafori")
                .at(0)
                .at("flag1")
                .integer());
    }
    void addRegisterBarcode(int i, const std::string& ean) { t.store.addRegisterBarcode(i, ean); }
    // The log from the first cycle on (start-up logs "- Cassa N OK" lines of its own).
    std::string cycleLog() const {
        const std::string log = t.logText();
        const auto start = log.find("- Inizio elaborazione ");
        return start == std::string::npos ? std::string() : log.substr(start);
    }
    // Runs ticks until one of them has run a cycle.
    void runCycle(StatusWindow& w) {
        w.tick();
        w.tick();
    }

    TestContext t;
    app::RelayMessageBox box;
    app::RelayEventPump pump;
    AppContext ctx{Platform{t.store.paths(), t.files, t.icmp, box, pump, t.launcher, t.clock},
                   *t.log, *t.session};
};

// A window over a store, routed as runWindow routes it.
struct OpenWindow {
    explicit OpenWindow(AppContext& ctx) : w(ctx), route(ctx, &w.messageBox(), &w.eventPump()) {}
    StatusWindow w;
    app::ScopedRoute route;
};

// A close asked for while register 1's chain was running: that chain ran to its end (the
// customer loader started, the semaphore released), register 2 was not started, and then the
// window closed with its log.
inline void expectClosedAfterRegisterOne(WindowStore& s, OpenWindow& o) {
    const std::string log = s.cycleLog();
    EXPECT_TRUE(contains(log, "- Cassa 1 OK")) << log;
    EXPECT_FALSE(contains(log, "- Cassa 2 OK")) << log;
    EXPECT_EQ(s.t.launcher.count("qor_cli2.exe"), 1);
    EXPECT_EQ(s.flag1(1), 0);
    EXPECT_EQ(s.flag1(2), 2);
    EXPECT_FALSE(o.w.isVisible());
    EXPECT_FALSE(s.ctx.log.isOpen());
}

}  // namespace qor3::window
